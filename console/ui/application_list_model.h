#pragma once
// The main window's list of watched applications: name, monitor id and
// monitoring state, one row for each application of the settings document.
#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

#include "console/core/settings_document.h"

namespace tolvar::console {

struct ApplicationRow {
    std::int32_t id = 0;
    std::string name;
    bool running = false;  // its monitoring service runs
};

// The applications of the settings document in its order, none running;
// raises on a broken document.
std::vector<ApplicationRow> applicationRows(const SettingsDocument& settings);

class ApplicationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, NotifyIdColumn, StateColumn, ColumnCount };

    explicit ApplicationListModel(QObject* parent = nullptr);

    void setRows(std::vector<ApplicationRow> rows);
    void setRunning(int row, bool running);
    // Null outside the list.
    const ApplicationRow* row(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ApplicationRow> rows_;
};

}  // namespace tolvar::console
