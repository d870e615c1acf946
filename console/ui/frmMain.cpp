/*
 * The main console window lists monitored applications, both local ones and those reported by
 * remote brokers, and runs every menu and toolbar command through one command table. The
 * constructor builds the widgets and checks that every command got its menu item and, where it
 * defines one, its button. Form_Load adds icons and the tray icon, starts watching engine status
 * files, fills the list, subscribes to each server and restores the saved placement. Local states
 * come from status files and the service manager, and remote states from one broker watch per
 * server merged into remote_. After each change, ApplyCommandStates re-enables commands and
 * ShowAnswering updates the title, the tray and the hang notices.
 */
#include "console/ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QSocketNotifier>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "channel/engine_status.h"
#include "console/core/clsProCommFun.h"
#include "console/core/console_errors.h"
#include "console/core/engine_commands.h"
#include "console/core/gone_engines.h"
#include "console/core/incident_history.h"
#include "console/core/console_preferences.h"
#include "console/core/log_viewer_command.h"
#include "console/core/monitor_message.h"
#include "console/core/program_names.h"
#include "console/core/template_elements.h"
#include "console/core/settings_model.h"
#include "settings/registry_names.h"
#include "settings/settings_folder.h"
#include "console/core/window_placement.h"
#include "console/ui/ConsoleTitle.h"
#include "console/ui/ImageList.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmAppTest.h"
#include "console/ui/frmHistory.h"
#include "console/ui/frmMsgMon.h"
#include "console/ui/frmRunService.h"
#include "console/ui/frmServers.h"
#include "console/ui/frmSilence.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"
#include "console/ui/frmWindows.h"
#include "console/ui/frmWizard.h"
#include "history/incident_store.h"
#include "platform/process.h"

namespace tolvar::console {

namespace {

// Index of a command in menuItems_ and buttons_; the loops below cast 0 .. kCommandCount-1 back to
// Command, so the enumerators must run contiguously from zero.
std::size_t slot(Command command) { return static_cast<std::size_t>(command); }

// The uptime column's bar of the day, beside its figure.
constexpr QSize kUptimeBarSize(48, 10);

// True when no status could be read or the engine is Stopped or Gone; such a state cannot vouch
// for the service or for the machine name it carries.
bool engineEnded(const std::optional<channel::EngineStatus>& engine) {
    return !engine || engine->state == channel::EngineRunState::Stopped || engine->state == channel::EngineRunState::Gone;
}

}  // namespace

frmMain::frmMain(ConsoleContext& context, SettingsDocument& settings, QWidget* parent)
    : QMainWindow(parent), context_(context), settings_(settings), globFun_(context) {
    setObjectName("frmMain");
    // Closing only hides the window; the object lives on, owned elsewhere.
    setAttribute(Qt::WA_DeleteOnClose, false);

    applications_ = new ApplicationListModel(this);
    list_ = new QTableView;
    list_->setObjectName(kList);
    list_->setModel(applications_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->verticalHeader()->hide();
    // Room for the day's bar and "100.00 %" on one line.
    list_->setColumnWidth(ApplicationListModel::UptimeColumn, kUptimeBarSize.width() + 90);
    // A double click selects the row, refreshes its state and opens its properties.
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    // Every change of the current row recomputes which commands apply to it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ApplyCommandStates(); });

    // The list keeps 30 twips clear on either side.
    auto* centre = new QWidget;
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(twipsToPixels(30), 0, twipsToPixels(30), 0);
    layout->addWidget(list_);
    setCentralWidget(centre);

    buildMenus();
    buildToolbar();
    buildStatusBar();
    // A command whose button string is empty has no toolbar button; any other gap in the menus or
    // toolbar layout stops the program at start-up instead of leaving a dead command.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const CommandDef& def = commandDef(static_cast<Command>(i));
        if (!menuItems_[i]) throw std::logic_error(std::string("no menu item for ") + def.name);
        if (*def.button && !buttons_[i]) throw std::logic_error(std::string("no toolbar button for ") + def.name);
    }
}

// With no parent the menu goes on the menu bar; the name is given to both the menu and its action
// so either can be found by object name.
QMenu* frmMain::addMenu(QMenu* parent, const char* name, const char* caption) {
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction* frmMain::addCommand(QMenu* menu, Command command) {
    const CommandDef& def = commandDef(command);
    QAction* item = menu->addAction(def.caption);
    item->setObjectName(def.name);
    // An empty shortcut string means none.
    if (*def.shortcut) item->setShortcut(QKeySequence(def.shortcut));
    // A command without a handler still gets its item, which is enabled and disabled like the rest
    // but does nothing when chosen.
    if (def.handler) connect(item, &QAction::triggered, this, [this, command] { run(command); });
    menuItems_[slot(command)] = item;
    return item;
}

QAction* frmMain::addSeparator(QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(name);
    return line;
}

// Hidden items and the hidden schedule submenu are still built, because the constructor requires a
// menu item for every command.
void frmMain::buildMenus() {
    using enum Command;
    QMenu* file = addMenu(nullptr, "mnuFile", "ｱﾌﾟﾘｹｰｼｮﾝ(&A)");
    addCommand(file, FileNew);
    addSeparator(file, "mnuFileBar2");
    addCommand(file, FileCopy);
    addCommand(file, FileDelete);
    addCommand(file, FileRemoveGone);
    addSeparator(file, "mnuFileSp4");
    addCommand(file, FileProperties);
    addSeparator(file, "mnuFileBar5");
    addCommand(file, FileTest);
    addCommand(file, FileHistory);
    addSeparator(file, "mnuFileBar6");
    addCommand(file, FileClose);

    toolMenu_ = addMenu(nullptr, "mnuTool", "ﾂｰﾙ(&T)");
    addCommand(toolMenu_, ToolsTest)->setVisible(false);
    addSeparator(toolMenu_, "mnuToolsSp2")->setVisible(false);
    addCommand(toolMenu_, ToolRealtime);
    addCommand(toolMenu_, ToolsKelvo);
    addCommand(toolMenu_, ToolWizard);
    addSeparator(toolMenu_, "mnuToolsSp1");
    addCommand(toolMenu_, ToolRun);
    addCommand(toolMenu_, ToolStop);
    addSeparator(toolMenu_, "mnuToolsSp3");
    addCommand(toolMenu_, ToolSilence);
    addCommand(toolMenu_, ToolAcknowledge);
    addCommand(toolMenu_, ToolWindows);

    QMenu* etc = addMenu(nullptr, "mnuEtc", "その他(&E)");
    addCommand(etc, EtcOptions);
    addCommand(etc, EtcServers);
    addSeparator(etc, "mnuEtcSp1")->setVisible(false);
    QMenu* schedule = addMenu(etc, "mnuEtcSchedule", "ｽｹｼﾞｭｰﾙ");
    schedule->menuAction()->setVisible(false);
    addCommand(schedule, EtcScheduleSetup);
    addCommand(schedule, EtcScheduleStart);
    addCommand(schedule, EtcScheduleStop);
    addSeparator(etc, "mnuSp4");
    addCommand(etc, EtcContents);
    addSeparator(etc, "mnuEtcSp2");
    addCommand(etc, EtcAbout);
}

void frmMain::buildToolbar() {
    toolbar_ = addToolBar(kToolbar);
    toolbar_->setObjectName(kToolbar);
    toolbar_->setMovable(false);
    // An empty entry in the layout stands for a separator.
    for (const std::optional<Command>& entry : kToolbarLayout) {
        if (!entry) {
            toolbar_->addSeparator();
            continue;
        }
        const CommandDef& def = commandDef(*entry);
        // The tip serves as the text until Form_Load gives the button its icon; the data keeps the
        // button's image name.
        QAction* button = toolbar_->addAction(def.tip);
        button->setObjectName(QString(kToolbar) + "_" + def.button);
        button->setData(QString(def.button));
        button->setToolTip(def.tip);
        // Connected whatever the command; run ignores a command that has no handler.
        connect(button, &QAction::triggered, this, [this, command = *entry] { run(command); });
        buttons_[slot(*entry)] = button;
    }
}

void frmMain::buildStatusBar() {
    statusBar_ = statusBar();
    statusBar_->setObjectName(kStatusBar);
    const char* texts[3] = {"ｽﾃｰﾀｽ", "", ""};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(texts[i]);
        panels_[i]->setObjectName(QString("sbStatusBar_Panel%1").arg(i + 1));
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        if (i == 0) {
            // The first panel stretches over the free width; the date and time panels stay at the
            // right.
            statusBar_->addWidget(panels_[i], 1);
        } else {
            statusBar_->addPermanentWidget(panels_[i]);
        }
    }
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &frmMain::showTime);
    clockTimer_->start();
    // Shown once at once so the panels are not blank for the first second; with minutes shown, the
    // clock lags by at most a second.
    showTime();
}

void frmMain::showTime() {
    const QDateTime now = QDateTime::currentDateTime();
    panels_[1]->setText(now.toString("yyyy/MM/dd"));
    panels_[2]->setText(now.toString("HH:mm"));
}

bool frmMain::isRunning(std::int32_t appId) const {
    // The service is looked up by the application's notify id; the service manager's call can
    // throw, which some callers catch and others leave to guarded.
    return console::isRunning(globFun_.CheckServiceStatus(clsProCommFun::GetNotifyId(appId)));
}

void frmMain::run(Command command) {
    const CommandDef& def = commandDef(command);
    // The handler is a member-function pointer, called inside guarded so that a failing command
    // ends in a message box.
    if (def.handler) guarded([this, &def] { (this->*def.handler)(); });
}

void frmMain::guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        // Only std::exception is turned into a message; anything else goes on to the caller.
        showCommandError(context_.messages, error);
    }
}

void frmMain::Form_Load() {
    setWindowTitle(kAppTitle);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        // Only commands with a toolbar button get an icon, taken by the button's image name.
        if (buttons_[i]) buttons_[i]->setIcon(ImageList1(commandDef(static_cast<Command>(i)).button));
    }
    applications_->setLocalMachine(settings::localMachineName(context_.registry.localMachine()));
    // Read once here; it only feeds the enabled state of the schedule commands.
    scheduleRunning_ = console::isRunning(globFun_.CheckServiceStatus(clsProCommFun::BatServiceName()));
    // Without a tray tray_ stays null, ShowAnswering skips it and hang notices have no receiver.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(ImageList1("app"), this);
        tray_->setObjectName("trayIcon");
        connect(tray_, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        connect(this, &frmMain::hangNoticed, tray_, [this](const QStringList& applications) {
            tray_->showMessage(kAppTitle, "応答がありません: " + applications.join("、"), QSystemTrayIcon::Warning);
        });
        tray_->show();
    }
    StartEngineWatching();
    RefreshApplicationList();
    StartRemoteWatching();
    uptimeTimer_ = new QTimer(this);
    // Uptime figures are redrawn every minute even when no state changes, as the 24-hour window
    // moves on.
    uptimeTimer_->setInterval(60 * 1000);
    connect(uptimeTimer_, &QTimer::timeout, this, &frmMain::ShowUptimes);
    uptimeTimer_->start();

    const WindowPlacement placement = ReadPlacement(settings_.SetupElement);
    // A placement saved while minimized has no rectangle, and the window then keeps its default
    // geometry.
    if (placement.rect) {
        move(twipsToPixels(placement.rect->Left), twipsToPixels(placement.rect->Top));
        resize(twipsToPixels(placement.rect->Width), twipsToPixels(placement.rect->Height));
    }
    if (placement.WindowState == vbMinimized) setWindowState(Qt::WindowMinimized);
    if (placement.WindowState == vbMaximized) setWindowState(Qt::WindowMaximized);
    // Only the first three columns are restored, in twips converted to pixels, matching what
    // savePlacement writes.
    for (int i = 0; i < 3; ++i) list_->setColumnWidth(i, twipsToPixels(placement.columnWidths[i]));
    ApplyCommandStates();
}

void frmMain::RefreshApplicationList() {
    guarded([this] {
        // The selection is kept by id, since setRows rebuilds the rows and their order.
        const std::int32_t selected = SelectedAppId();
        std::vector<ApplicationRow> rows = applicationRows(settings_);
        // Adds a status entry for each new id and keeps the entries already collected for known
        // ones.
        for (const ApplicationRow& row : rows) statusTable_.try_emplace(row.id);
        applications_->setRows(std::move(rows));
        // Each row asks the service manager; a failure there stops the refresh and shows the
        // error.
        for (int row = 0; row < applications_->localRowCount(); ++row) ReadLocalState(row, true);
        // With no local rows nothing is selected, since row 0 would not be an application.
        if (applications_->localRowCount() > 0) selectApplication(selected);
        ApplyCommandStates();
        ShowAnswering();
        ShowUptimes();
    });
}

// The first application when that one is no more.
void frmMain::selectApplication(std::int32_t id) {
    const int row = applications_->rowOf(id);
    // rowOf gives a negative row for an unknown id, so a deleted selection falls back to the first
    // row.
    list_->setCurrentIndex(applications_->index(row < 0 ? 0 : row, 0));
}

std::int32_t frmMain::SelectedAppId() const {
    const ApplicationRow* application = applications_->row(list_->currentIndex().row());
    // Id 0 stands for no local application selected, and selectedLocal treats it so.
    return application ? application->id : 0;
}

std::optional<frmMain::SelectedApplication> frmMain::selectedLocal() const {
    const std::int32_t id = SelectedAppId();
    if (id == 0) return std::nullopt;
    // The index returned is the 1-based position among the Applications children, the form that
    // requireChild, RemoveChild and CopyApplicationElement take: the third entry gives index 3.
    const auto entries = ListApplications(settings_.ApplicationsElement);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (entries[at].id == id) return SelectedApplication{id, static_cast<std::int32_t>(at + 1)};
    }
    // Nothing when the selected id is no longer in the settings.
    return std::nullopt;
}

frmMain::SelectedApplication frmMain::requireSelected() const {
    if (auto selected = selectedLocal()) return *selected;
    // Commands that need a selection end here with an error that guarded reports.
    throw objectNotSet();
}

tolvar::xml::ElementRef frmMain::selectedElement() const {
    return requireChild(settings_.ApplicationsElement, requireSelected().index);
}

void frmMain::ApplyCommandStates() {
    const int row = list_->currentIndex().row();
    const ApplicationRow* local = applications_->row(row);
    CommandState state;
    state.localRow = local != nullptr;
    const RemoteApplication* remote = applications_->remoteRow(row);
    state.remoteRow = remote != nullptr;
    // A remote row counts as gone only when its state is known and is Gone.
    state.goneRow = remote && remote->state && remote->state->state == channel::EngineRunState::Gone;
    // Uses the running flag cached by ReadLocalState; the service manager is not asked again here.
    state.running = local && local->running;
    state.scheduleRunning = scheduleRunning_;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const bool enabled = commandEnabled(static_cast<Command>(i), state);
        menuItems_[i]->setEnabled(enabled);
        if (buttons_[i]) buttons_[i]->setEnabled(enabled);
    }
    // The whole Tools menu is disabled while no row is selected.
    toolMenu_->menuAction()->setEnabled(state.localRow || state.remoteRow);
}

void frmMain::StartEngineWatching() {
    engineWatch_ = std::make_unique<channel::EngineStatusWatch>(context_.places.runtime);
    // A negative descriptor means status files cannot be watched; local states then change only on
    // refresh, on opening a row or on start and stop.
    if (engineWatch_->fd() < 0) return;
    engineNotifier_ = std::make_unique<QSocketNotifier>(engineWatch_->fd(), QSocketNotifier::Read);
    connect(engineNotifier_.get(), &QSocketNotifier::activated, this, [this] { TakeEngineChanges(); });
}

void frmMain::TakeEngineChanges() {
    const channel::EngineStatusWatch::Changes changes = engineWatch_->take();
    if (changes.empty()) return;
    bool stateChanged = false;
    for (int row = 0; row < applications_->localRowCount(); ++row) {
        const ApplicationRow* application = applications_->row(row);
        const std::string notifyId = clsProCommFun::GetNotifyId(application->id);
        // changes.all asks for every row to be read again; otherwise only rows whose notify id
        // changed are read.
        if (!changes.all && !changes.ids.contains(notifyId)) continue;
        const channel::EngineRunState before = application->state();
        // Without askService the service manager is asked only when the run state changed or the
        // engine ended.
        ReadLocalState(row, false);
        stateChanged = stateChanged || applications_->row(row)->state() != before;
    }
    ApplyCommandStates();
    ShowAnswering();
    // Uptimes are redrawn only when a run state changed, since a heartbeat does not alter them.
    if (stateChanged) ShowUptimes();
}

void frmMain::ShowUptimes() {
    if (applications_->localRowCount() == 0) return;
    // Unix seconds; the day bar covers now - 86400 to now, the last 24 hours.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // A history that cannot be read leaves the column as it was; the history window says why.
    try {
        const auto store = IncidentStore::openForReading(historyPathIn(context_.registry.folder()));
        for (int row = 0; row < applications_->localRowCount(); ++row) {
            const std::int32_t id = applications_->row(row)->id;
            std::string uptime = uptime24hText(store, id, now);
            QPixmap bar;
            // An empty figure means nothing is known for the day, and the row gets an empty pixmap
            // instead of a bar.
            if (!uptime.empty()) {
                const IncidentListing day = listIncidents(store, id, now, 1);
                bar = QPixmap(kUptimeBarSize);
                QPainter painter(&bar);
                paintDayBar(painter, bar.rect(), day.downs24h, day.knownSince, now - 86400, now);
            }
            applications_->setUptime(row, std::move(uptime), std::move(bar));
        }
    } catch (const std::exception&) {
    }
}

// The service manager is asked when told to, and when an engine starts, stops
// or is lost; a heartbeat changes only the file.
void frmMain::ReadLocalState(int row, bool askService) {
    const ApplicationRow* application = applications_->row(row);
    // A missing row, such as -1 from rowOf after an application vanished, is skipped.
    if (!application) return;
    auto engine = channel::readEngineStatus(context_.places.runtime, clsProCommFun::GetNotifyId(application->id));
    bool running = application->running;
    // A change is a status appearing or disappearing, or the run state differing from the last one
    // read.
    const bool changed = !engine || !application->engine || engine->state != application->engine->state;
    if (askService) {
        // When asked for, a failure of the service manager goes on to the caller.
        running = isRunning(application->id);
    } else if (changed || engineEnded(engine)) {
        // Not asked for: a service manager that cannot answer now leaves the service as it was.
        try {
            running = isRunning(application->id);
        } catch (const std::exception&) {
        }
    }
    // A running engine names the machine as it read MachineName last: another
    // name there means the value changed, and the rows and the tray follow it.
    if (engine && !engineEnded(engine) && !engine->machine.empty() && engine->machine != applications_->localMachine())
        try {
            applications_->setLocalMachine(localMachineName(context_.registry.localMachine()));
        } catch (const std::exception&) {
        }
    // The running flag, the engine status and the time they were read are stored together on the
    // row.
    applications_->setLocalState(row, running, std::move(engine), std::chrono::system_clock::now());
}

void frmMain::ShowAnswering() {
    // A set, so that an application named twice counts once.
    std::set<std::string> local;
    for (std::string& application : applications_->localNotAnswering()) local.insert(std::move(application));
    const std::size_t count = local.size() + applications_->remoteNotAnsweringCount();
    QString title = kAppTitle;
    if (count > 0)
        title += QString(" - %1 %2 件").arg(QString::fromUtf8(channel::runStateText(channel::EngineRunState::Hung))).arg(count);
    setWindowTitle(title);
    if (tray_) {
        tray_->setToolTip(title);
        tray_->setIcon(ImageList1(count == 0 ? "app" : "app_hung"));
    }
    QStringList fresh;
    const std::vector<std::string> remote = applications_->takeRemoteNewlyNotAnswering();
    // On the first call there is no earlier set, so hangs already present at start-up raise no
    // notice; the remote list is taken anyway so they do not surface later.
    if (localNotAnswering_) {
        for (const std::string& application : local)
            if (!localNotAnswering_->contains(application)) fresh << QString::fromStdString(application);
        for (const std::string& application : remote)
            if (!fresh.contains(QString::fromStdString(application))) fresh << QString::fromStdString(application);
    }
    localNotAnswering_ = std::move(local);
    // The notice goes out only for applications that have newly stopped answering, and only when
    // the user's preference wants it.
    if (!fresh.isEmpty() && hangNoticeWanted(context_.registry.currentUser())) emit hangNoticed(fresh);
}

const RemoteApplication* frmMain::SelectedRemote() const { return applications_->remoteRow(list_->currentIndex().row()); }

// One subscription for each server, even where several share a broker: a
// broker queues a subscriber at most max_queued_messages (1 000 by default)
// of the retained states it sends at once, and drops the rest.
void frmMain::StartRemoteWatching() {
    // Old watches and their notifiers go first, so no notifier outlives its watch.
    watches_.clear();
    // If the server list cannot be read the error is shown and the previous list stays.
    guarded([this] { servers_ = readRemoteServers(context_.registry.currentUser()); });
    remote_ = RemoteApplications(servers_);
    // What was gone when the console closed stays until removed, whatever the broker kept.
    goneWritten_.clear();
    goneWrittenAt_.reset();
    guarded([this] {
        goneWritten_ = readGoneEngines(context_.registry.currentUser());
        // Each stored gone engine is applied to every server, so those rows appear before any
        // broker answers.
        for (const auto& [topic, state] : goneWritten_)
            for (std::size_t i = 0; i < servers_.size(); ++i) remote_.apply(i, {topic, state, true});
    });
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        // An entry is added even when setting up fails, so watches_ keeps the servers' indexes;
        // its watch is then null.
        RemoteWatch& entry = watches_.emplace_back();
        try {
            auto settings = brokerSettingsOf(servers_[i], {stateTopicFilter(servers_[i])});
            settings.rebirthTopics = {rebirthTopic(servers_[i])};
            entry.watch = std::make_unique<channel::BrokerWatch>(std::move(settings));
        } catch (const std::exception& error) {
            // The failing server shows its problem in the list, and the other servers are still
            // watched.
            remote_.setProblem(i, error.what());
            continue;
        }
        entry.notifier = std::make_unique<QSocketNotifier>(entry.watch->fd(), QSocketNotifier::Read);
        connect(entry.notifier.get(), &QSocketNotifier::activated, this, [this, i] { TakeRemote(i); });
    }
    // Changes gathered so far are dropped, as setRemoteRows loads the full rows at once.
    remote_.takeChanges();
    applications_->setRemoteRows(remote_.rows());
    ShowRemote();
}

void frmMain::ShowRemote() {
    applications_->applyRemoteChanges(remote_.takeChanges(), remote_);
    ApplyCommandStates();
    ShowAnswering();
    // Written when they changed: a store that cannot be written only loses the rows at the next start.
    if (remote_.goneRevision() == goneWrittenAt_) return;
    std::map<std::string, std::string> gone = remote_.goneStates();
    goneWrittenAt_ = remote_.goneRevision();
    // Equal contents, including what was read at start, are not written again.
    if (gone == goneWritten_) return;
    try {
        writeGoneEngines(context_.registry.currentUser(), gone);
        // On a failed write goneWritten_ keeps the old contents, so the next revision tries again.
        goneWritten_ = std::move(gone);
    } catch (const std::exception&) {
    }
}

void frmMain::TakeRemote(std::size_t server) {
    channel::BrokerWatch& watch = *watches_.at(server).watch;
    bool changed = false;
    // apply comes before || so that every message is applied, even after one has already made a
    // change.
    for (const auto& message : watch.take()) changed = remote_.apply(server, message) || changed;
    changed = remote_.setLink(server, watch.link()) || changed;
    // The list and the title are redrawn only when a message or the link state changed something.
    if (changed) ShowRemote();
}

void frmMain::openRow(int row) {
    // A row with no local application, such as a remote one, opens nothing.
    if (!applications_->row(row)) return;
    list_->setCurrentIndex(applications_->index(row, 0));
    guarded([this, row] {
        ReadLocalState(row, true);
        ApplyCommandStates();
        mnuFileProperties_Click();
    });
}

void frmMain::mnuFileNew_Click() {
    // The template element is deep copied, so editing the new application leaves the template
    // untouched.
    EditApplication(DeepCopyElement(requireTemplateChild(settings_.InitializeElement, "Application")), true);
}

void frmMain::mnuFileCopy_Click() {
    const auto selected = selectedLocal();
    if (!selected) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    EditApplication(CopyApplicationElement(settings_.ApplicationsElement, selected->index), true);
}

void frmMain::mnuFileDelete_Click() {
    const auto selected = selectedLocal();
    if (!selected) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    // A running application cannot be deleted: its service would remain without settings.
    if (isRunning(selected->id)) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを削除する前に、監視を停止してください。", MsgButtons::OK,
                               MsgIcon::Exclamation);
        return;
    }
    if (context_.messages.show("選択したｱﾌﾟﾘｹｰｼｮﾝの設定を削除しますか？", MsgButtons::OKCancel,
                               MsgIcon::Exclamation) != MsgResult::OK) {
        return;
    }
    // selected->index is the 1-based child position found by selectedLocal.
    settings_.ApplicationsElement->RemoveChild(selected->index);
    settings_.Save();
    // Its values in the registry would be a new application's of the same number.
    context_.registry.localMachine().deleteKey(settings::applicationKey(selected->id));
    RefreshApplicationList();
}

// The row of an engine that ended without a stop stays until removed here;
// the broker forgets its will too, where its rules let this login clear it.
void frmMain::mnuFileRemoveGone_Click() {
    const RemoteApplication* remote = SelectedRemote();
    // Only rows whose engine is Gone can be removed.
    if (!remote || !remote->state || remote->state->state != channel::EngineRunState::Gone) return;
    // Copied before the question; the modal box runs the event loop, and remote updates arriving
    // meanwhile may change the rows.
    const std::size_t server = remote->server;
    const std::string notifyId = remote->notifyId;
    if (context_.messages.show(notifyId + " (" + remote->machine + ") を一覧から外しますか？", MsgButtons::YesNo,
                               MsgIcon::Question) != MsgResult::Yes)
        return;
    // A server whose watch could not be set up has no broker to clear; the row is still removed
    // here.
    if (channel::BrokerWatch* watch = watches_.at(server).watch.get())
        watch->clearRetained(remote_.stateTopic(server, notifyId));
    remote_.remove(server, notifyId);
    ShowRemote();
}

void frmMain::mnuToolSilence_Click() {
    const SelectedApplication selected = requireSelected();
    const std::string notifyId = clsProCommFun::GetNotifyId(selected.id);
    frmSilence dialog(notifyId, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string problem =
        sendSilence(context_.places.runtime, context_.channelAccess, notifyId, dialog.minutes(), dialog.reason());
    // An empty problem means the request was passed on.
    if (!problem.empty()) context_.messages.show(problem, MsgButtons::OK, MsgIcon::Exclamation);
}

void frmMain::mnuToolAcknowledge_Click() {
    const SelectedApplication selected = requireSelected();
    const std::string problem =
        sendAcknowledge(context_.places.runtime, context_.channelAccess, clsProCommFun::GetNotifyId(selected.id));
    if (!problem.empty()) context_.messages.show(problem, MsgButtons::OK, MsgIcon::Exclamation);
}

void frmMain::mnuToolWindows_Click() {
    std::vector<std::pair<std::string, std::string>> targets;
    // Every local application is offered, not only the selected one.
    for (int row = 0; row < applications_->localRowCount(); ++row) {
        const ApplicationRow* application = applications_->row(row);
        targets.emplace_back(clsProCommFun::GetNotifyId(application->id), application->name);
    }
    frmWindows windows(context_.registry.localMachine(), std::move(targets), this);
    windows.exec();
}

void frmMain::mnuFileProperties_Click() {
    EditApplication(selectedElement(), false);
}

void frmMain::EditApplication(const tolvar::xml::ElementRef& element, bool isNew) {
    std::int32_t id = 0;
    if (isNew) {
        id = AssignNewApplicationId(element, settings_.ApplicationsElement,
                                    tolvar::settings::journalsFolderOf(context_.places, settings_.AppPath()));
    } else {
        id = toInteger(element->GetAttribute("Id"));
    }
    frmAppEdit dialog(context_, settings_, this);
    dialog.SetData(element, isNew);
    dialog.move(pos());
    dialog.exec();
    // A dialog closed without saving changes nothing and asks nothing.
    if (!dialog.SaveFlag()) return;

    // A running application is asked about applying the new settings, any other about starting;
    // either answer Yes starts monitoring.
    const char* question = !isNew && isRunning(id) ? "設定を有効にしますか?" : "監視を開始しますか？";
    if (context_.messages.show(question, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
        ControlMonitoring(id, true);
    }
    RefreshApplicationList();
    // A new application is selected by its id once the list has been rebuilt.
    if (isNew) selectApplication(id);

    clsProCommFun common(context_.registry);
    // The mail server is offered only when notification is on and the address, SMTP host or port
    // is still empty.
    if (dialog.MailFlag() && (common.AdminMail().empty() || common.SmtpIp().empty() || common.SmtpPort().empty())) {
        if (context_.messages.show("通知機能を使用するには、[その他]->[ﾒｰﾙｻｰﾊﾞ設定]を行ってください。\r\n設定をしますか?",
                                   MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            frmSystem mailServer(context_, settings_.Document().FilePath(), this);
            mailServer.exec();
        }
    }
    // An application its engine checks needs no source: the offer would not be true.
    if (isNew && ReadCheck(element).kind == settings::CheckKind::None) {
        if (context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝの監視を行うにはｿｰｽｺｰﾄﾞの追加が必要です｡\r\nｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞを起動しますか？",
                                   MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            mnuToolWizard_Click();
        }
    }
}

void frmMain::ControlMonitoring(std::int32_t appId, bool start) {
    frmRunService service(context_, this);
    // The service is named by the notify id and the engine receives the application id as its
    // argument.
    service.SetService(settings_.AppPath() + kEngineProgram, clsProCommFun::GetNotifyId(appId), start,
                       std::to_string(appId));
    service.exec();
}

// Modeless; each call opens another window, which deletes itself when closed.
void frmMain::mnuToolRealtime_Click() {
    if (const RemoteApplication* remote = SelectedRemote()) {
        // A remote row without a notify id names no application to monitor.
        if (remote->notifyId.empty()) {
            context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
            return;
        }
        const settings::Broker& server = servers_.at(remote->server);
        auto monitor = std::make_unique<frmMsgMon>(&clsProCommFun::GetNotifyId, context_.places.runtime);
        monitor->SetRemote(remote->machine, remote->notifyId,
                           brokerSettingsOf(server, {noticeTopic(server, remote->notifyId)}));
        // Ownership passes to the window itself.
        monitor.release()->show();
        return;
    }
    const SelectedApplication selected = requireSelected();
    auto monitor = std::make_unique<frmMsgMon>(&clsProCommFun::GetNotifyId, context_.places.runtime, context_.channelAccess);
    monitor->SetAppNum(selected.id);
    monitor.release()->show();
}

void frmMain::mnuToolsKelvo_Click() {
    const SelectedApplication selected = requireSelected();
    const auto application = requireChild(settings_.ApplicationsElement, selected.index);
    // Nothing is started when there is no log file to view.
    if (const auto logFile = LogFileToView(application, selected.id, context_)) {
        StartLogViewer(settings_.AppPath(), *logFile);
    }
}

// Modeless; each call opens another wizard, which deletes itself when closed.
void frmMain::mnuToolWizard_Click() {
    auto wizard = std::make_unique<frmWizard>(context_, settings_);
    // selectedElement throws when nothing local is selected, before the wizard is shown.
    wizard->SetData(selectedElement());
    wizard.release()->show();
}

// Started, not waited for; it shows its own report. A failure to start shows
// only its description.
void frmMain::mnuToolsTest_Click() {
    try {
        startDetached({settings_.AppPath() + kSetupTestProgram, "--window"});
    } catch (const std::exception& error) {
        context_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
    }
}

// The guide opens in the program the desktop associates with it; a failure
// to open it is not reported.
void frmMain::mnuEtcContents_Click() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(settings_.AppPath() + kHelpFile)));
}

void frmMain::mnuToolRun_Click() { switchMonitoring(true); }

void frmMain::mnuToolStop_Click() { switchMonitoring(false); }

void frmMain::switchMonitoring(bool start) {
    const SelectedApplication selected = requireSelected();
    ControlMonitoring(selected.id, start);
    // The row is read again from the service manager, so the buttons reflect what the dialog
    // achieved.
    ReadLocalState(applications_->rowOf(selected.id), true);
    ApplyCommandStates();
    ShowAnswering();
}

void frmMain::mnuFileClose_Click() { close(); }

// Modal, on the selected application; unloaded when it closes.
void frmMain::mnuFileTest_Click() {
    clsRegist registry(context_.registry);
    clsProCommFun common(context_.registry);
    frmAppTest test(AppTestServices{registry, common, context_.messages, settings_.AppPath(), context_.places.runtime,
                                    std::chrono::seconds(kRequestTimeoutSeconds), context_.channelAccess}, this);
    // 0 when no local application is selected.
    test.SetAppId(SelectedAppId());
    test.exec();
}

// Not modal: it may stay open beside the list; it deletes itself when closed.
void frmMain::mnuFileHistory_Click() {
    const SelectedApplication selected = requireSelected();
    const int row = applications_->rowOf(selected.id);
    const QString name = applications_->data(applications_->index(row, ApplicationListModel::NameColumn), Qt::DisplayRole).toString();
    auto* history = new frmHistory(historyPathIn(context_.registry.folder()), selected.id, name, {}, this);
    // The notify id is captured by value, so the window keeps working if the list changes.
    history->setNoteSender([this, notifyId = clsProCommFun::GetNotifyId(selected.id)](const std::string& text) {
        return sendNote(context_.places.runtime, context_.channelAccess, notifyId, text);
    });
    history->show();
}

void frmMain::mnuEtcOptions_Click() {
    frmSystem mailServer(context_, settings_.Document().FilePath(), this);
    mailServer.exec();
}

// Watching starts again on the new list.
void frmMain::mnuEtcServers_Click() {
    frmServers servers(context_, this);
    if (servers.exec() == QDialog::Accepted) StartRemoteWatching();
}

void frmMain::mnuEtcAbout_Click() {
    frmSplash about(this);
    about.setCloseButtonFlag(true);
    about.exec();
}

void frmMain::IPC2_Message(std::int32_t appId, const std::string& message) {
    auto found = statusTable_.find(appId);
    // Unknown ids and messages the status object does not accept leave the panel as it was.
    if (found == statusTable_.end() || !FeedMonitorMessage(found->second, message)) return;
    panels_[0]->setText(QString("%1  ｱｸｾｽ数 %2  ｾｯｼｮﾝ数 %3")
                            .arg(QString::fromStdString(clsProCommFun::GetNotifyId(appId)),
                                 QString::fromStdString(found->second.TotalAccess()),
                                 QString::fromStdString(found->second.TotalSession())));
}

const clsProgStatus* frmMain::StatusOf(std::int32_t appId) const {
    auto found = statusTable_.find(appId);
    // Null for an id that the list has never held.
    return found == statusTable_.end() ? nullptr : &found->second;
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The first application is created right away, once the window is up.
    if (applications_->localRowCount() == 0) {
        // Queued, so the editor opens after the window has been shown instead of inside the show
        // event.
        QMetaObject::invokeMethod(this, [this] { run(Command::FileNew); }, Qt::QueuedConnection);
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The placement is saved before the other windows close, and the close is accepted whatever
    // the save did.
    savePlacement();
    closeOtherWindows();
    event->accept();
}

// The window closes all the same; the user learns that the file was not saved.
void frmMain::savePlacement() {
    guarded([this] {
        WindowPlacement placement;
        const Qt::WindowStates state = windowState();
        placement.WindowState = state & Qt::WindowMinimized   ? vbMinimized
                                : state & Qt::WindowMaximized ? vbMaximized
                                                              : vbNormal;
        // A minimized window's geometry is not kept, so Form_Load restores the last stored size
        // and position.
        if (placement.WindowState != vbMinimized) {
            placement.rect =
                WindowRect{pixelsToTwips(x()), pixelsToTwips(y()), pixelsToTwips(width()), pixelsToTwips(height())};
        }
        // Column widths are stored in twips, the unit Form_Load converts back.
        for (int i = 0; i < 3; ++i) placement.columnWidths[i] = pixelsToTwips(list_->columnWidth(i));
        WritePlacement(settings_.SetupElement, placement);
        settings_.Save();
    });
}

void frmMain::closeOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Closes the modeless monitors, wizards and history windows along with the main window.
        if (window != this && window->isVisible()) window->close();
    }
}

}  // namespace tolvar::console
