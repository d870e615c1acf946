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

void ApplicationListModel::setRows(std::vector<ApplicationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ApplicationListModel::setRunning(int row, bool running) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<std::size_t>(row)].running = running;
    emit dataChanged(index(row, NameColumn), index(row, StateColumn));
}

const ApplicationRow* ApplicationListModel::row(int row) const {
    return row >= 0 && row < rowCount() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ApplicationListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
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
    }
    return {};
}

QVariant ApplicationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[ColumnCount] = {"ｱﾌﾟﾘｹｰｼｮﾝ名", "監視ID", "監視状態"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString(kTitles[section]);
}

}  // namespace tolvar::console
