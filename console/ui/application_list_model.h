#pragma once
// The main window's list of watched applications: name, monitor id,
// monitoring state and machine, one row for each application of the settings
// document, then the applications of the watched servers.
#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

#include "console/core/remote_applications.h"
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
    enum Column { NameColumn, NotifyIdColumn, StateColumn, MachineColumn, ColumnCount };

    explicit ApplicationListModel(QObject* parent = nullptr);

    // This machine's name, in the machine column of its applications.
    void setLocalMachine(std::string name);
    void setRows(std::vector<ApplicationRow> rows);
    void setRunning(int row, bool running);
    // Below the local rows; rows kept in number keep their place (and the selection).
    void setRemoteRows(std::vector<RemoteApplication> rows);
    // Null outside the local rows.
    const ApplicationRow* row(int row) const;
    // Null outside the remote rows.
    const RemoteApplication* remoteRow(int row) const;
    int localRowCount() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant remoteData(const RemoteApplication& application, int column, int role) const;

    std::string localMachine_;
    std::vector<ApplicationRow> rows_;
    std::vector<RemoteApplication> remoteRows_;
};

}  // namespace tolvar::console
