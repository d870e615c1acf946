/*
 * Backs the application list with a flat table model. Its rows are the local applications from the
 * settings, followed by remote applications from other machines: indexes below localRowCount
 * address rows_, and the rest address remoteRows_. Local rows receive state, since-time and uptime
 * through setters that emit dataChanged only on change. Remote rows are either replaced wholesale
 * or patched by insert, remove and update changes. Meanwhile the model counts remote rows that are
 * not answering and queues the names that newly became so, for takeRemoteNewlyNotAnswering to hand
 * out once.
 */
#include "console/ui/application_list_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <set>
#include <utility>

#include "console/core/alert_view.h"
#include "console/core/clsProCommFun.h"
#include "console/core/settings_model.h"
#include "console/ui/ImageList.h"

namespace tolvar::console {

namespace {

using channel::EngineRunState;

const QString kUptimeTip = "過去 24 時間の稼働率 (このﾏｼﾝの障害履歴から; 赤: 応答なし、灰色: 履歴なし)";
// Another machine's history stays on that machine.
const QString kRemoteUptimeTip = "稼働率はそのﾏｼﾝの障害履歴にあります";
// Built once and returned for the uptime column of both local and remote rows.
const QVariant kUptimeAlignment = QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));

// A row that does not answer has a picture of its own, with a mark that
// reads without colour, and red text.
QIcon stateIcon(EngineRunState state) {
    // Not answering is checked before Stopped, so a hung row never shows the grey lamp.
    if (isNotAnswering(state)) return ImageList1("app_hung");
    return ImageList1(state == EngineRunState::Stopped ? "app_stop" : "app");
}

QVariant stateForeground(EngineRunState state) {
    // An empty QVariant leaves the view's default text colour.
    return isNotAnswering(state) ? QVariant(QBrush(QColor(192, 0, 0))) : QVariant();
}

QString timeText(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    // Whole seconds only, shown in local time, year first.
    return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy/MM/dd HH:mm:ss");
}

QString stateTip(EngineRunState state, const std::optional<std::chrono::system_clock::time_point>& since,
                 const std::optional<channel::EngineStatus>& engine) {
    QString tip = QString::fromUtf8(channel::runStateText(state));
    if (since) tip += QString(" (%1 から)").arg(timeText(*since));
    if (engine) {
        tip += "\n最後の応答: ";
        tip += engine->lastHeartbeat ? timeText(*engine->lastHeartbeat) : QString("なし");
        // The alert note is computed against the current time, so the tip can change between
        // hovers with no change to the model.
        const std::string note = alertNote(state, *engine, std::chrono::system_clock::now());
        if (!note.empty()) tip += "\n" + QString::fromStdString(note).trimmed();
    }
    return tip;
}

bool remoteNotAnswering(const RemoteApplication& application) {
    // Unknown rows and rows without a state never count as not answering.
    return application.known && application.state && isNotAnswering(application.state->state);
}

std::string remoteName(const RemoteApplication& application) {
    // This "notifyId (machine)" string is the key for the before set and for erasing from the
    // queue, so rows with the same id and machine share one name.
    return application.notifyId + " (" + application.machine + ")";
}

QString stateText(EngineRunState state, const std::optional<channel::EngineStatus>& engine) {
    return QString::fromStdString(stateColumnText(state, engine, std::chrono::system_clock::now()));
}

}  // namespace

std::vector<ApplicationRow> applicationRows(const SettingsDocument& settings) {
    std::vector<ApplicationRow> rows;
    // Only id and name are filled; state, engine, since and uptime start at the row's defaults.
    for (auto& entry : ListApplications(settings.ApplicationsElement)) rows.push_back({entry.id, std::move(entry.name)});
    return rows;
}

ApplicationListModel::ApplicationListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ApplicationListModel::setLocalMachine(std::string name) {
    // The same name emits nothing. Otherwise only the machine column of the local rows is
    // refreshed, because remote rows carry their own machine name.
    if (name == localMachine_) return;
    localMachine_ = std::move(name);
    if (!rows_.empty()) emit dataChanged(index(0, MachineColumn), index(localRowCount() - 1, MachineColumn));
}

void ApplicationListModel::setRows(std::vector<ApplicationRow> rows) {
    // A full reset invalidates every index; remote rows stay after the new local rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ApplicationListModel::setRemoteRows(std::vector<RemoteApplication> rows) {
    // Names that were not answering before the replacement, so that only rows turning not
    // answering now are queued as new.
    std::set<std::string> before;
    for (const RemoteApplication& application : remoteRows_)
        if (remoteNotAnswering(application)) before.insert(remoteName(application));
    // The count is rebuilt from the new rows, while the queue is only appended to here and keeps
    // any names not yet taken.
    remoteNotAnswering_ = 0;
    for (const RemoteApplication& application : rows) {
        if (!remoteNotAnswering(application)) continue;
        ++remoteNotAnswering_;
        if (std::string name = remoteName(application); !before.contains(name))
            remoteNewlyNotAnswering_.push_back(std::move(name));
    }
    const int first = localRowCount();
    const int had = static_cast<int>(remoteRows_.size());
    const int has = static_cast<int>(rows.size());
    // The tail shrinks or grows first, so views get remove or insert notices that match the change
    // in count. With 4 local rows, going from 5 to 3 remote rows removes rows 7 and 8.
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
    // The resized vector holds placeholder rows only between the begin and end calls; the real
    // rows arrive here, and the dataChanged below covers every remote row.
    remoteRows_ = std::move(rows);
    if (has > 0) emit dataChanged(index(first, 0), index(first + has - 1, ColumnCount - 1));
}

void ApplicationListModel::applyRemoteChanges(const std::vector<RemoteRowChange>& changes,
                                              const RemoteApplications& table) {
    // Beyond this many, one pass over all rows costs less than the view's work per row.
    constexpr std::size_t kRowByRowLimit = 256;
    // Past 256 changes the whole remote part is reloaded from table.rows(), which also rebuilds
    // the not-answering count.
    if (changes.size() > kRowByRowLimit) {
        setRemoteRows(table.rows());
        return;
    }
    const int first = localRowCount();
    for (const RemoteRowChange& change : changes) {
        // change.at indexes remoteRows_ as it stands after the earlier changes in the list, so the
        // changes are applied strictly in order.
        const int at = first + static_cast<int>(change.at);
        const auto place = remoteRows_.begin() + static_cast<std::ptrdiff_t>(change.at);
        switch (change.kind) {
            case RemoteRowChange::Kind::Insert:
                // The bookkeeping runs before the vector changes, while place still points at the
                // old row for Remove and Update.
                noteRemote(nullptr, &change.row);
                beginInsertRows({}, at, at);
                remoteRows_.insert(place, change.row);
                endInsertRows();
                break;
            case RemoteRowChange::Kind::Remove:
                noteRemote(&*place, nullptr);
                beginRemoveRows({}, at, at);
                remoteRows_.erase(place);
                endRemoveRows();
                break;
            case RemoteRowChange::Kind::Update:
                // An update replaces the whole row and refreshes every column of it.
                noteRemote(&*place, &change.row);
                *place = change.row;
                emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
                break;
        }
    }
}

void ApplicationListModel::setUptime(int row, std::string uptime24h, QPixmap bar) {
    if (row < 0 || row >= localRowCount()) return;
    ApplicationRow& application = rows_[static_cast<std::size_t>(row)];
    // Unchanged text with no bar before or after is skipped. Any bar is stored and emitted,
    // because pixmaps are not compared.
    if (application.uptime24h == uptime24h && application.uptimeBar.isNull() && bar.isNull()) return;
    application.uptime24h = std::move(uptime24h);
    application.uptimeBar = std::move(bar);
    emit dataChanged(index(row, UptimeColumn), index(row, UptimeColumn));
}

void ApplicationListModel::setLocalState(int row, bool running, std::optional<channel::EngineStatus> engine,
                                         std::chrono::system_clock::time_point now) {
    if (row < 0 || row >= localRowCount()) return;
    ApplicationRow& application = rows_[static_cast<std::size_t>(row)];
    const EngineRunState before = application.state();
    const bool seen = application.since.has_value();
    // A first call always goes through, because since is empty until then.
    if (application.running == running && application.engine == engine && seen) return;
    application.running = running;
    application.engine = std::move(engine);
    // since moves only on the first call or a change of state. It takes the engine's own time when
    // the engine reports that same state, and otherwise now. For example, a first call at time T,
    // with the engine reporting Running since T-60, sets since to T-60.
    if (!seen || application.state() != before)
        application.since = application.engine && application.engine->time && application.engine->state == application.state()
                                ? *application.engine->time
                                : now;
    // Every column is refreshed, because icon, colour, tooltip and state text all depend on the
    // state.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int ApplicationListModel::rowOf(std::int32_t id) const {
    // A linear search over the local rows only; -1 means no local row has that id.
    for (int at = 0; at < localRowCount(); ++at)
        if (rows_[static_cast<std::size_t>(at)].id == id) return at;
    return -1;
}

std::vector<std::string> ApplicationListModel::localNotAnswering() const {
    std::vector<std::string> found;
    for (const ApplicationRow& application : rows_) {
        // Local names take the same "id (machine)" shape as remote ones, using the machine name
        // set by setLocalMachine.
        if (isNotAnswering(application.state()))
            found.push_back(clsProCommFun::GetNotifyId(application.id) + " (" + localMachine_ + ")");
    }
    return found;
}

void ApplicationListModel::noteRemote(const RemoteApplication* before, const RemoteApplication* after) {
    // Only a crossing of the not-answering line touches the count and the queue; Insert passes no
    // before row, and Remove passes no after row.
    const bool was = before && remoteNotAnswering(*before), is = after && remoteNotAnswering(*after);
    if (was == is) return;
    if (is) {
        ++remoteNotAnswering_;
        remoteNewlyNotAnswering_.push_back(remoteName(*after));
        return;
    }
    --remoteNotAnswering_;
    // A row that answers again before its name is taken leaves the queue, and erase removes every
    // equal name.
    std::erase(remoteNewlyNotAnswering_, remoteName(*before));
}

std::vector<std::string> ApplicationListModel::takeRemoteNewlyNotAnswering() {
    // Taking empties the queue, so each queued name is handed out once.
    return std::exchange(remoteNewlyNotAnswering_, {});
}

const ApplicationRow* ApplicationListModel::row(int row) const {
    return row >= 0 && row < localRowCount() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

const RemoteApplication* ApplicationListModel::remoteRow(int row) const {
    const int at = row - localRowCount();
    // Offsets that are negative or past the end give null, which is how data tells remote rows
    // from local ones.
    return at >= 0 && at < static_cast<int>(remoteRows_.size()) ? &remoteRows_[static_cast<std::size_t>(at)] : nullptr;
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size() + remoteRows_.size());
}

int ApplicationListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    // Remote rows are tried first; a local index falls through because remoteRow gives null below
    // localRowCount.
    if (const RemoteApplication* remote = index.isValid() ? remoteRow(index.row()) : nullptr)
        return remoteData(*remote, index.column(), role);
    const ApplicationRow* application = index.isValid() ? row(index.row()) : nullptr;
    if (!application) return {};
    const EngineRunState state = application->state();
    if (role == Qt::DecorationRole && index.column() == NameColumn) return stateIcon(state);
    // Without a bar, the uptime cell shows only its text.
    if (role == Qt::DecorationRole && index.column() == UptimeColumn && !application->uptimeBar.isNull())
        return application->uptimeBar;
    // This applies to every column, so a row that is not answering is red across its whole width.
    if (role == Qt::ForegroundRole) return stateForeground(state);
    // For the uptime column this tip takes precedence over the state tip below.
    if (role == Qt::ToolTipRole && index.column() == UptimeColumn) return kUptimeTip;
    if (role == Qt::ToolTipRole) return stateTip(state, application->since, application->engine);
    if (role == Qt::TextAlignmentRole && index.column() == UptimeColumn) return kUptimeAlignment;
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case NameColumn: return QString::fromStdString(application->name);
        case NotifyIdColumn: return QString::fromStdString(clsProCommFun::GetNotifyId(application->id));
        case StateColumn: return stateText(state, application->engine);
        case MachineColumn: return QString::fromStdString(localMachine_);
        case UptimeColumn: return QString::fromStdString(application->uptime24h);
    }
    return {};
}

QVariant ApplicationListModel::remoteData(const RemoteApplication& application, int column, int role) const {
    const auto& state = application.state;
    const bool current = application.known && state;
    // Remote rows that are unknown or have no state show the stopped lamp in the default colour.
    if (role == Qt::DecorationRole && column == NameColumn)
        return current ? stateIcon(state->state) : ImageList1("app_stop");
    if (role == Qt::ForegroundRole && current) return stateForeground(state->state);
    if (role == Qt::ToolTipRole && column == UptimeColumn) return kRemoteUptimeTip;
    if (role == Qt::TextAlignmentRole && column == UptimeColumn) return kUptimeAlignment;
    // For unknown rows the tip is the problem text, or the broker link's description when there is
    // no problem text.
    if (role == Qt::ToolTipRole && !application.known)
        return QString::fromStdString(application.problem.empty() ? brokerLinkText(application.link) : application.problem);
    // The remote state's own time serves as its since time, and the state object doubles as the
    // engine status.
    if (role == Qt::ToolTipRole && current) return stateTip(state->state, state->time, state);
    if (role != Qt::DisplayRole) return {};
    switch (column) {
        // A remote row without a state shows an empty name.
        case NameColumn: return QString::fromStdString(state ? state->application : std::string());
        case NotifyIdColumn: return QString::fromStdString(application.notifyId);
        case StateColumn: return current ? stateText(state->state, state) : QString::fromStdString(remoteStateText(application));
        case MachineColumn: return QString::fromStdString(application.machine);
        // Remote uptime always reads "-", while its tooltip points to the other machine's history.
        case UptimeColumn: return QString("-");
    }
    return {};
}

QVariant ApplicationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[ColumnCount] = {"ｱﾌﾟﾘｹｰｼｮﾝ名", "監視ID", "監視状態", "ﾏｼﾝ名", "稼働率"};
    // Only horizontal display headers are supplied here; vertical headers, other roles and
    // out-of-range sections go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString(kTitles[section]);
}

}  // namespace tolvar::console
