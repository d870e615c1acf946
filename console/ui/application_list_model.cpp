#include "console/ui/application_list_model.h"

#include "console/core/clsProCommFun.h"
#include "console/core/settings_model.h"
#include "console/ui/ImageList.h"

namespace tolvar::console {

std::vector<ApplicationRow> applicationRows(const SettingsDocument& settings) {
    std::vector<ApplicationRow> rows;
    for (auto& entry : ListApplications(settings.ApplicationsElement)) rows.push_back({entry.id, std::move(entry.name)});
    return rows;
}

ApplicationListModel::ApplicationListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ApplicationListModel::setLocalMachine(std::string name) {
    localMachine_ = std::move(name);
    if (!rows_.empty()) emit dataChanged(index(0, MachineColumn), index(localRowCount() - 1, MachineColumn));
}

void ApplicationListModel::setRows(std::vector<ApplicationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ApplicationListModel::setRemoteRows(std::vector<RemoteApplication> rows) {
    const int first = localRowCount();
    const int had = static_cast<int>(remoteRows_.size());
    const int has = static_cast<int>(rows.size());
    if (has < had) {
        beginRemoveRows({}, first + has, first + had - 1);
        remoteRows_.resize(rows.size());
        endRemoveRows();
    }
    if (has > had) {
        beginInsertRows({}, first + had, first + has - 1);
        remoteRows_.resize(rows.size());
        endInsertRows();
    }
    remoteRows_ = std::move(rows);
    if (has > 0) emit dataChanged(index(first, 0), index(first + has - 1, ColumnCount - 1));
}

void ApplicationListModel::setRunning(int row, bool running) {
    if (row < 0 || row >= localRowCount()) return;
    rows_[static_cast<std::size_t>(row)].running = running;
    emit dataChanged(index(row, NameColumn), index(row, StateColumn));
}

const ApplicationRow* ApplicationListModel::row(int row) const {
    return row >= 0 && row < localRowCount() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

const RemoteApplication* ApplicationListModel::remoteRow(int row) const {
    const int at = row - localRowCount();
    return at >= 0 && at < static_cast<int>(remoteRows_.size()) ? &remoteRows_[static_cast<std::size_t>(at)] : nullptr;
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size() + remoteRows_.size());
}

int ApplicationListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    if (const RemoteApplication* remote = index.isValid() ? remoteRow(index.row()) : nullptr)
        return remoteData(*remote, index.column(), role);
    const ApplicationRow* application = index.isValid() ? row(index.row()) : nullptr;
    if (!application) return {};
    if (role == Qt::DecorationRole && index.column() == NameColumn) {
        return ImageList1(application->running ? "app" : "app_stop");
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case NameColumn: return QString::fromStdString(application->name);
        case NotifyIdColumn: return QString::fromStdString(clsProCommFun::GetNotifyId(application->id));
        case StateColumn: return QString(application->running ? "監視中" : "停止中");
        case MachineColumn: return QString::fromStdString(localMachine_);
    }
    return {};
}

QVariant ApplicationListModel::remoteData(const RemoteApplication& application, int column, int role) const {
    using channel::EngineRunState;
    const auto& state = application.state;
    if (role == Qt::DecorationRole && column == NameColumn) {
        const bool running = application.known && state && state->state != EngineRunState::Stopped &&
                             state->state != EngineRunState::Gone;
        return ImageList1(running ? "app" : "app_stop");
    }
    if (role == Qt::ToolTipRole && !application.known)
        return QString::fromStdString(application.problem.empty() ? brokerLinkText(application.link) : application.problem);
    if (role != Qt::DisplayRole) return {};
    switch (column) {
        case NameColumn: return QString::fromStdString(state ? state->application : std::string());
        case NotifyIdColumn: return QString::fromStdString(application.notifyId);
        case StateColumn: return QString::fromStdString(remoteStateText(application));
        case MachineColumn: return QString::fromStdString(application.machine);
    }
    return {};
}

QVariant ApplicationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[ColumnCount] = {"ｱﾌﾟﾘｹｰｼｮﾝ名", "監視ID", "監視状態", "ﾏｼﾝ名"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString(kTitles[section]);
}

}  // namespace tolvar::console
