#pragma once
// One viewer window: the lines of one log file in four columns.
#include <QWidget>
#include <memory>

#include "viewer/core/sort_key.h"

class QTableView;

namespace tolvar::kelvo {

class LogRecords;
class LogTableModel;

class frmLogView : public QWidget {
    Q_OBJECT
public:
    explicit frmLogView(QWidget* parent = nullptr);

    // Null gives an empty table.
    void ShowLogData(std::shared_ptr<const LogRecords> records);

    QTableView* grid() const { return DataTable1; }
    const SortKey& sortKey() const { return sortKey_; }

private:
    void headerClicked(int column);
    void fitColumnsToContent();

    QTableView* DataTable1;
    LogTableModel* model_;
    SortKey sortKey_;
};

}  // namespace tolvar::kelvo
