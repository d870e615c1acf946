#pragma once
// The main window's list of watched applications: name, monitor id,
// monitoring state and machine, one row for each application of the settings
// document, then the applications of the watched servers.
#include <QAbstractTableModel>
#include <QPixmap>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/engine_status.h"
#include "console/core/local_engine_state.h"
#include "console/core/remote_applications.h"
#include "console/core/settings_document.h"

namespace tolvar::console {

struct ApplicationRow {
    std::int32_t id = 0;
    std::string name;
    bool running = false;  // its monitoring service runs, as the service manager last answered
    std::optional<channel::EngineStatus> engine{};  // what its engine's status file says; nullopt: none
    // When the row came to its state, as far as this console saw it.
    std::optional<std::chrono::system_clock::time_point> since{};
    // The share of the last 24 hours it answered, from the machine's history;
    // empty while the history knows nothing of it; and that day as a bar.
    std::string uptime24h{};
    QPixmap uptimeBar{};
    channel::EngineRunState state() const { return localRunState(engine, running); }
};

// The applications of the settings document in its order, none running;
// raises on a broken document.
std::vector<ApplicationRow> applicationRows(const SettingsDocument& settings);

class ApplicationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, NotifyIdColumn, StateColumn, MachineColumn, UptimeColumn, ColumnCount };

    explicit ApplicationListModel(QObject* parent = nullptr);

    // This machine's name, in the machine column of its applications.
    void setLocalMachine(std::string name);
    const std::string& localMachine() const { return localMachine_; }
    void setRows(std::vector<ApplicationRow> rows);
    // A row's service and engine as they are now; now stands for when a new state began
    // where the engine does not say.
    void setLocalState(int row, bool running, std::optional<channel::EngineStatus> engine,
                       std::chrono::system_clock::time_point now);
    void setUptime(int row, std::string uptime24h, QPixmap bar = {});
    // Below the local rows; rows kept in number keep their place (and the selection).
    void setRemoteRows(std::vector<RemoteApplication> rows);
    // The table's changes since the rows were last set, row by row; a flood
    // of them (the retained states at a start) sets all rows at once.
    void applyRemoteChanges(const std::vector<RemoteRowChange>& changes, const RemoteApplications& table);
    // Null outside the local rows.
    const ApplicationRow* row(int row) const;
    // Null outside the remote rows.
    const RemoteApplication* remoteRow(int row) const;
    int localRowCount() const { return static_cast<int>(rows_.size()); }
    // The local row of an application; -1 when it has none.
    int rowOf(std::int32_t id) const;
    // The local applications that do not answer (hung, or their engine
    // lost), as "TOLVARAPP0001 (machine)".
    std::vector<std::string> localNotAnswering() const;
    // The watched servers' ones are counted as their rows change, not looked
    // for among all rows: how many there are, and, as above, those that
    // stopped answering since the last call (and still do not answer).
    std::size_t remoteNotAnsweringCount() const { return remoteNotAnswering_; }
    std::vector<std::string> takeRemoteNewlyNotAnswering();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Counts a remote row's change from before to after (null: none).
    void noteRemote(const RemoteApplication* before, const RemoteApplication* after);
    QVariant remoteData(const RemoteApplication& application, int column, int role) const;

    std::string localMachine_;
    std::vector<ApplicationRow> rows_;
    std::vector<RemoteApplication> remoteRows_;
    std::size_t remoteNotAnswering_ = 0;
    std::vector<std::string> remoteNewlyNotAnswering_;
};

}  // namespace tolvar::console
