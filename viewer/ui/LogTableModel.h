#pragma once
// The grid's model: it holds no rows and asks the row supply for a row only
// when the view needs one, so opening a file costs no cells.
#include <QAbstractTableModel>
#include <QPixmap>
#include <memory>

#include "viewer/core/row_supply.h"

namespace tolvar::kelvo {

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LogTableModel(QObject* parent = nullptr);

    // Null gives an empty table.
    void setRecords(std::shared_ptr<const LogRecords> records);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QPixmap markerPicture();

private:
    const LogCells* cellsOf(int row) const;

    std::shared_ptr<const LogRecords> records_;
    mutable RowSupply supply_;
    // The view asks for every column and role of a row in turn.
    mutable int cachedRow_ = -1;
    mutable LogCells cached_;
};

}  // namespace tolvar::kelvo
