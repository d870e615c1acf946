#include "console/ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "console/core/clsProCommFun.h"
#include "console/core/console_errors.h"
#include "console/core/log_viewer_command.h"
#include "console/core/monitor_message.h"
#include "console/core/program_names.h"
#include "console/core/settings_model.h"
#include "settings/settings_folder.h"
#include "console/core/window_placement.h"
#include "console/ui/ConsoleTitle.h"
#include "console/ui/ImageList.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmAppTest.h"
#include "console/ui/frmMsgMon.h"
#include "console/ui/frmRunService.h"
#include "console/ui/frmServers.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"
#include "console/ui/frmWizard.h"
#include "platform/process.h"

namespace tolvar::console {

namespace {

std::size_t slot(Command command) { return static_cast<std::size_t>(command); }

// What a selected application makes available, on the toolbar and in the file menu.
constexpr Command kApplicationButtons[] = {Command::FileCopy,     Command::FileDelete, Command::FileProperties,
                                           Command::ToolRealtime, Command::ToolsKelvo, Command::ToolWizard,
                                           Command::ToolRun,      Command::ToolStop};
constexpr Command kApplicationMenuItems[] = {Command::FileCopy, Command::FileDelete, Command::FileProperties};
// What an application of another machine leaves out: its engine is started,
// stopped and set up there, and its logs are there.
constexpr Command kLocalOnlyMenuItems[] = {Command::FileTest, Command::ToolsKelvo, Command::ToolWizard, Command::ToolRun,
                                           Command::ToolStop};

}  // namespace

frmMain::frmMain(ConsoleContext& context, SettingsDocument& settings, QWidget* parent)
    : QMainWindow(parent), context_(context), settings_(settings), globFun_(context) {
    setObjectName("frmMain");
    setAttribute(Qt::WA_DeleteOnClose, false);

    applications_ = new ApplicationListModel(this);
    list_ = new QTableView;
    list_->setObjectName(kList);
    list_->setModel(applications_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->verticalHeader()->hide();
    connect(list_, &QTableView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { selectRow(current.row()); });

    // The list keeps 30 twips clear on either side.
    auto* centre = new QWidget;
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(twipsToPixels(30), 0, twipsToPixels(30), 0);
    layout->addWidget(list_);
    setCentralWidget(centre);

    buildMenus();
    buildToolbar();
    buildStatusBar();
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const CommandDef& def = commandDef(static_cast<Command>(i));
        if (!menuItems_[i]) throw std::logic_error(std::string("no menu item for ") + def.name);
        if (*def.button && !buttons_[i]) throw std::logic_error(std::string("no toolbar button for ") + def.name);
    }
}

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
    if (*def.shortcut) item->setShortcut(QKeySequence(def.shortcut));
    if (def.handler) connect(item, &QAction::triggered, this, [this, command] { run(command); });
    menuItems_[slot(command)] = item;
    return item;
}

QAction* frmMain::addSeparator(QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(name);
    return line;
}

QAction& frmMain::menuItem(Command command) const { return *menuItems_[slot(command)]; }

QAction& frmMain::button(Command command) const {
    QAction* found = buttons_[slot(command)];
    if (!found) throw std::logic_error(std::string("no toolbar button for ") + commandDef(command).name);
    return *found;
}

void frmMain::buildMenus() {
    using enum Command;
    QMenu* file = addMenu(nullptr, "mnuFile", "ｱﾌﾟﾘｹｰｼｮﾝ(&A)");
    addCommand(file, FileNew);
    addSeparator(file, "mnuFileBar2");
    addCommand(file, FileCopy);
    addCommand(file, FileDelete);
    addSeparator(file, "mnuFileSp4");
    addCommand(file, FileProperties);
    addSeparator(file, "mnuFileBar5");
    addCommand(file, FileTest);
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
    for (const std::optional<Command>& entry : kToolbarLayout) {
        if (!entry) {
            toolbar_->addSeparator();
            continue;
        }
        const CommandDef& def = commandDef(*entry);
        QAction* button = toolbar_->addAction(def.tip);
        button->setObjectName(QString(kToolbar) + "_" + def.button);
        button->setData(QString(def.button));
        button->setToolTip(def.tip);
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
            statusBar_->addWidget(panels_[i], 1);
        } else {
            statusBar_->addPermanentWidget(panels_[i]);
        }
    }
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &frmMain::showTime);
    clockTimer_->start();
    showTime();
}

void frmMain::showTime() {
    const QDateTime now = QDateTime::currentDateTime();
    panels_[1]->setText(now.toString("yyyy/MM/dd"));
    panels_[2]->setText(now.toString("HH:mm"));
}

bool frmMain::isRunning(std::int32_t appId) const {
    return console::isRunning(globFun_.CheckServiceStatus(clsProCommFun::GetNotifyId(appId)));
}

void frmMain::run(Command command) {
    const CommandDef& def = commandDef(command);
    if (def.handler) guarded([this, &def] { (this->*def.handler)(); });
}

void frmMain::guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
}

void frmMain::Form_Load() {
    setWindowTitle(kAppTitle);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (buttons_[i]) buttons_[i]->setIcon(ImageList1(commandDef(static_cast<Command>(i)).button));
    }
    applications_->setLocalMachine(localMachineName(context_.registry.localMachine()));
    RefreshApplicationList();
    StartRemoteWatching();

    const WindowPlacement placement = ReadPlacement(settings_.SetupElement);
    if (placement.rect) {
        move(twipsToPixels(placement.rect->Left), twipsToPixels(placement.rect->Top));
        resize(twipsToPixels(placement.rect->Width), twipsToPixels(placement.rect->Height));
    }
    if (placement.WindowState == vbMinimized) setWindowState(Qt::WindowMinimized);
    if (placement.WindowState == vbMaximized) setWindowState(Qt::WindowMaximized);
    for (int i = 0; i < 3; ++i) list_->setColumnWidth(i, twipsToPixels(placement.columnWidths[i]));
    UpdateScheduleMenu();
}

void frmMain::RefreshApplicationList() {
    guarded([this] {
        std::vector<ApplicationRow> rows = applicationRows(settings_);
        for (ApplicationRow& row : rows) {
            statusTable_.try_emplace(row.id);
            row.running = isRunning(row.id);
        }
        applications_->setRows(std::move(rows));
        if (applications_->localRowCount() == 0) {
            selectedIndex_ = 0;
            EnableApplicationCommands(false);
        } else {
            EnableApplicationCommands(true);
            // The list's current row changes from none, which selects it.
            list_->setCurrentIndex(applications_->index(0, 0));
        }
    });
}

void frmMain::EnableApplicationCommands(bool enabled) {
    for (Command command : kApplicationButtons) button(command).setEnabled(enabled);
    toolMenu_->menuAction()->setEnabled(enabled);
    for (Command command : kApplicationMenuItems) menuItem(command).setEnabled(enabled);
}

void frmMain::UpdateSelectionState() {
    const int row = selectedIndex_ - 1;
    const ApplicationRow* application = applications_->row(row);
    if (!application) throw objectNotSet();
    const bool running = isRunning(application->id);
    applications_->setRunning(row, running);
    button(Command::ToolRun).setEnabled(!running);
    menuItem(Command::ToolRun).setEnabled(!running);
    button(Command::ToolStop).setEnabled(running);
    menuItem(Command::ToolStop).setEnabled(running);
}

void frmMain::UpdateScheduleMenu() {
    const bool running = console::isRunning(globFun_.CheckServiceStatus(clsProCommFun::BatServiceName()));
    menuItem(Command::EtcScheduleStart).setEnabled(!running);
    menuItem(Command::EtcScheduleStop).setEnabled(running);
}

void frmMain::selectRow(int row) {
    if (applications_->remoteRow(row)) {
        selectRemoteRow();
        return;
    }
    const ApplicationRow* application = applications_->row(row);
    if (!application) return;
    guarded([this, row, id = application->id] {
        selectedIndex_ = row + 1;
        selectedAppId_ = id;
        EnableApplicationCommands(true);
        for (Command command : kLocalOnlyMenuItems) menuItem(command).setEnabled(true);
        UpdateSelectionState();
    });
}

// Only the real-time monitor works on another machine's application.
void frmMain::selectRemoteRow() {
    EnableApplicationCommands(false);
    for (Command command : kLocalOnlyMenuItems) menuItem(command).setEnabled(false);
    toolMenu_->menuAction()->setEnabled(true);
    button(Command::ToolRealtime).setEnabled(true);
}

const RemoteApplication* frmMain::SelectedRemote() const { return applications_->remoteRow(list_->currentIndex().row()); }

void frmMain::StartRemoteWatching() {
    watches_.clear();
    guarded([this] { servers_ = readRemoteServers(context_.registry.currentUser()); });
    remote_ = RemoteApplications(servers_);
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        RemoteWatch& entry = watches_.emplace_back();
        try {
            entry.watch = std::make_unique<channel::BrokerWatch>(brokerSettingsOf(servers_[i], {stateTopicFilter(servers_[i])}));
        } catch (const std::exception& error) {
            remote_.setProblem(i, error.what());
            continue;
        }
        entry.notifier = std::make_unique<QSocketNotifier>(entry.watch->fd(), QSocketNotifier::Read);
        connect(entry.notifier.get(), &QSocketNotifier::activated, this, [this, i] { TakeRemote(i); });
    }
    applications_->setRemoteRows(remote_.rows());
}

void frmMain::TakeRemote(std::size_t server) {
    channel::BrokerWatch& watch = *watches_.at(server).watch;
    bool changed = false;
    for (const auto& message : watch.take()) changed = remote_.apply(server, message) || changed;
    changed = remote_.setLink(server, watch.link()) || changed;
    if (!changed) return;
    applications_->setRemoteRows(remote_.rows());
    if (SelectedRemote()) selectRemoteRow();
}

void frmMain::openRow(int row) {
    if (!applications_->row(row)) return;
    selectedIndex_ = row + 1;
    guarded([this] {
        UpdateSelectionState();
        mnuFileProperties_Click();
    });
}

void frmMain::mnuFileNew_Click() { EditApplication(NewApplicationElement(settings_.InitializeElement), true); }

void frmMain::mnuFileCopy_Click() {
    if (selectedIndex_ < 1) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    EditApplication(CopyApplicationElement(settings_.ApplicationsElement, selectedIndex_), true);
}

void frmMain::mnuFileDelete_Click() {
    if (selectedIndex_ < 1) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    if (isRunning(selectedAppId_)) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを削除する前に、監視を停止してください。", MsgButtons::OK,
                               MsgIcon::Exclamation);
        return;
    }
    if (context_.messages.show("選択したｱﾌﾟﾘｹｰｼｮﾝの設定を削除しますか？", MsgButtons::OKCancel,
                               MsgIcon::Exclamation) != MsgResult::OK) {
        return;
    }
    settings_.ApplicationsElement->RemoveChild(selectedIndex_);
    settings_.Save();
    RefreshApplicationList();
}

void frmMain::mnuFileProperties_Click() {
    EditApplication(requireChild(settings_.ApplicationsElement, selectedIndex_), false);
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
    if (!dialog.SaveFlag()) return;

    const char* question = !isNew && isRunning(selectedAppId_) ? "設定を有効にしますか?" : "監視を開始しますか？";
    if (context_.messages.show(question, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
        ControlMonitoring(id, true);
    }
    RefreshApplicationList();

    clsProCommFun common(context_.registry);
    if (dialog.MailFlag() && (common.AdminMail().empty() || common.SmtpIp().empty() || common.SmtpPort().empty())) {
        if (context_.messages.show("通知機能を使用するには、[その他]->[ﾒｰﾙｻｰﾊﾞ設定]を行ってください。\r\n設定をしますか?",
                                   MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            frmSystem mailServer(context_, this);
            mailServer.exec();
        }
    }
    if (isNew) {
        if (context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝの監視を行うにはｿｰｽｺｰﾄﾞの追加が必要です｡\r\nｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞを起動しますか？",
                                   MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            const int last = applications_->rowCount() - 1;
            list_->setCurrentIndex(applications_->index(last, 0));
            selectRow(last);
            mnuToolWizard_Click();
        }
    }
}

void frmMain::ControlMonitoring(std::int32_t appId, bool start) {
    frmRunService service(context_, this);
    service.SetService(settings_.AppPath() + kEngineProgram, clsProCommFun::GetNotifyId(appId), start,
                       std::to_string(appId));
    service.exec();
}

// Modeless; each call opens another window, which deletes itself when closed.
void frmMain::mnuToolRealtime_Click() {
    if (const RemoteApplication* remote = SelectedRemote()) {
        if (remote->notifyId.empty()) {
            context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
            return;
        }
        const RemoteServer& server = servers_.at(remote->server);
        auto monitor = std::make_unique<frmMsgMon>(&clsProCommFun::GetNotifyId, context_.places.runtime);
        monitor->SetRemote(remote->machine, remote->notifyId,
                           brokerSettingsOf(server, {noticeTopic(server, remote->notifyId)}));
        monitor.release()->show();
        return;
    }
    auto monitor = std::make_unique<frmMsgMon>(&clsProCommFun::GetNotifyId, context_.places.runtime, context_.channelAccess);
    monitor->SetAppNum(selectedAppId_);
    monitor.release()->show();
    UpdateSelectionState();
}

void frmMain::mnuToolsKelvo_Click() {
    const auto application = requireChild(settings_.ApplicationsElement, selectedIndex_);
    if (const auto logFile = LogFileToView(application, selectedAppId_, context_)) {
        StartLogViewer(settings_.AppPath(), *logFile);
    }
}

// Modeless; each call opens another wizard, which deletes itself when closed.
void frmMain::mnuToolWizard_Click() {
    auto wizard = std::make_unique<frmWizard>(context_, settings_.AppPath());
    wizard->SetData(requireChild(settings_.ApplicationsElement, selectedIndex_));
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
    const auto element = requireChild(settings_.ApplicationsElement, selectedIndex_);
    ControlMonitoring(toInteger(element->GetAttribute("Id")), start);
    UpdateSelectionState();
}

void frmMain::mnuFileClose_Click() { close(); }

// Modal, on the selected application; unloaded when it closes.
void frmMain::mnuFileTest_Click() {
    clsRegist registry(context_.registry);
    clsProCommFun common(context_.registry);
    frmAppTest test(AppTestServices{registry, common, context_.messages, settings_.AppPath(), context_.places.runtime,
                                    std::chrono::seconds(kRequestTimeoutSeconds), context_.channelAccess}, this);
    test.SetAppId(selectedAppId_);
    test.exec();
}

void frmMain::mnuEtcOptions_Click() {
    frmSystem mailServer(context_, this);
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
    if (found == statusTable_.end() || !FeedMonitorMessage(found->second, message)) return;
    panels_[0]->setText(QString("%1  ｱｸｾｽ数 %2  ｾｯｼｮﾝ数 %3")
                            .arg(QString::fromStdString(clsProCommFun::GetNotifyId(appId)),
                                 QString::fromStdString(found->second.TotalAccess()),
                                 QString::fromStdString(found->second.TotalSession())));
}

const clsProgStatus* frmMain::StatusOf(std::int32_t appId) const {
    auto found = statusTable_.find(appId);
    return found == statusTable_.end() ? nullptr : &found->second;
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The first application is created right away, once the window is up.
    if (applications_->localRowCount() == 0) {
        QMetaObject::invokeMethod(this, [this] { run(Command::FileNew); }, Qt::QueuedConnection);
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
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
        if (placement.WindowState != vbMinimized) {
            placement.rect =
                WindowRect{pixelsToTwips(x()), pixelsToTwips(y()), pixelsToTwips(width()), pixelsToTwips(height())};
        }
        for (int i = 0; i < 3; ++i) placement.columnWidths[i] = pixelsToTwips(list_->columnWidth(i));
        WritePlacement(settings_.SetupElement, placement);
        settings_.Save();
    });
}

void frmMain::closeOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible()) window->close();
    }
}

}  // namespace tolvar::console
