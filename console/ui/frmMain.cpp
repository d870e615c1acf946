#include "console/ui/frmMain.h"

#include <QApplication>
#include <memory>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenuBar>
#include <QUrl>
#include <QVBoxLayout>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProCommFun.h"
#include "console/ui/ConsoleTitle.h"
#include "console/ui/ImageList.h"
#include "console/core/settings_model.h"
#include "console/core/log_viewer_command.h"
#include "console/core/program_names.h"
#include "platform/process.h"
#include "console/core/console_errors.h"
#include "console/core/monitor_message.h"
#include "console/core/window_placement.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmMsgMon.h"
#include "console/ui/frmRunService.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmAppTest.h"
#include "console/ui/frmSystem.h"
#include "console/ui/frmWizard.h"

namespace tolvar::console {

namespace {

struct ButtonDef {
    const char* key;  // empty: separator
    const char* tip;
};

constexpr ButtonDef kButtons[13] = {
    {"new", "ｱﾌﾟﾘｹｰｼｮﾝの新規作成"}, {"copy", "ｱﾌﾟﾘｹｰｼｮﾝの複製"}, {"delete", "ｱﾌﾟﾘｹｰｼｮﾝの削除"}, {"", ""},
    {"prop", "ﾌﾟﾛﾊﾟﾃｨ"}, {"realtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ"}, {"log", "ﾛｸﾞﾋﾞｭｰｱｰ"}, {"wizard", "ｿｰｽｳｨｻﾞｰﾄﾞ"},
    {"", ""}, {"run", "監視開始"}, {"stop", "監視停止"}, {"", ""}, {"help", "ﾍﾙﾌﾟ"},
};

}  // namespace

frmMain::frmMain(ConsoleContext& context, SettingsDocument& settings, QWidget* parent)
    : QMainWindow(parent), context_(context), settings_(settings), globFun_(context) {
    setObjectName("frmMain");
    setAttribute(Qt::WA_DeleteOnClose, false);

    list_ = new QTableWidget(0, 3);
    list_->setObjectName(kList);
    list_->setHorizontalHeaderLabels({"ｱﾌﾟﾘｹｰｼｮﾝ名", "監視ID", "監視状態"});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->verticalHeader()->hide();
    connect(list_, &QTableWidget::cellClicked, this, &frmMain::selectRow);
    connect(list_, &QTableWidget::cellDoubleClicked, this, &frmMain::openRow);
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (row >= 0) selectRow(row, std::max(column, 0));
    });

    // The list keeps 30 twips clear on either side.
    auto* centre = new QWidget;
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(twipsToPixels(30), 0, twipsToPixels(30), 0);
    layout->addWidget(list_);
    setCentralWidget(centre);

    buildMenus();
    buildToolbar();
    buildStatusBar();
}

void frmMain::buildMenus() {
    auto addMenu = [this](QMenu* parent, const char* name, const char* caption) {
        QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        menus_[name] = menu->menuAction();
        return menu;
    };
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, void (frmMain::*handler)() = nullptr) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(name);
        if (handler) connect(item, &QAction::triggered, this, handler);
        menus_[name] = item;
        return item;
    };
    auto addSeparator = [this](QMenu* menu, const char* name) {
        QAction* line = menu->addSeparator();
        line->setObjectName(name);
        menus_[name] = line;
        return line;
    };

    QMenu* file = addMenu(nullptr, "mnuFile", "ｱﾌﾟﾘｹｰｼｮﾝ(&A)");
    addItem(file, "mnuFileNew", "新規作成...(&N)", &frmMain::mnuFileNew_Click)->setShortcut(QKeySequence("Ctrl+N"));
    addSeparator(file, "mnuFileBar2");
    addItem(file, "mnuFileCopy", "複製(&C)", &frmMain::mnuFileCopy_Click);
    addItem(file, "mnuFileDelete", "削除(&D)", &frmMain::mnuFileDelete_Click);
    addSeparator(file, "mnuFileSp4");
    addItem(file, "mnuFileProperties", "ﾌﾟﾛﾊﾟﾃｨ...(&I)", &frmMain::mnuFileProperties_Click);
    addSeparator(file, "mnuFileBar5");
    addItem(file, "mnuFileTest", "環境ﾃｽﾄ...", &frmMain::mnuFileTest_Click);
    addSeparator(file, "mnuFileBar6");
    addItem(file, "mnuFileClose", "終了(&X)", &frmMain::mnuFileClose_Click);

    QMenu* tool = addMenu(nullptr, "mnuTool", "ﾂｰﾙ(&T)");
    addItem(tool, "mnuToolsTest", "動作環境ﾃｽﾄ", &frmMain::mnuToolsTest_Click)->setVisible(false);
    addSeparator(tool, "mnuToolsSp2")->setVisible(false);
    addItem(tool, "mnuToolRealtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ...", &frmMain::mnuToolRealtime_Click);
    addItem(tool, "mnuToolsKelvo", "ﾛｸﾞﾋﾞｭｰｱｰ...", &frmMain::mnuToolsKelvo_Click);
    addItem(tool, "mnuToolWizard", "ｿｰｽｳｨｻﾞｰﾄﾞ...", &frmMain::mnuToolWizard_Click);
    addSeparator(tool, "mnuToolsSp1");
    addItem(tool, "mnuToolRun", "監視開始", &frmMain::mnuToolRun_Click);
    addItem(tool, "mnuToolStop", "監視停止", &frmMain::mnuToolStop_Click);

    QMenu* etc = addMenu(nullptr, "mnuEtc", "その他(&E)");
    addItem(etc, "mnuEtcOptions", "ﾒｰﾙｻｰﾊﾞ設定...", &frmMain::mnuEtcOptions_Click);
    addSeparator(etc, "mnuEtcSp1")->setVisible(false);
    QMenu* schedule = addMenu(etc, "mnuEtcSchedule", "ｽｹｼﾞｭｰﾙ");
    schedule->menuAction()->setVisible(false);
    addItem(schedule, "mnuEtcScheduleSetup", "設定...");
    addItem(schedule, "mnuEtcScheduleStart", "開始");
    addItem(schedule, "mnuEtcScheduleStop", "停止");
    addSeparator(etc, "mnuSp4");
    addItem(etc, "mnuEtcContents", "ﾍﾙﾌﾟ...(&H)", &frmMain::mnuEtcContents_Click);
    addSeparator(etc, "mnuEtcSp2");
    addItem(etc, "mnuEtcAbout", "ﾊﾞｰｼﾞｮﾝ情報...(&A)", &frmMain::mnuEtcAbout_Click);
}

void frmMain::buildToolbar() {
    toolbar_ = addToolBar(kToolbar);
    toolbar_->setObjectName(kToolbar);
    toolbar_->setMovable(false);
    for (int i = 0; i < 13; ++i) {
        const QString key = kButtons[i].key;
        if (key.isEmpty()) {
            buttons_[i] = toolbar_->addSeparator();
            continue;
        }
        QAction* button = toolbar_->addAction(kButtons[i].tip);
        button->setObjectName(kToolbar + ("_" + key));
        button->setData(key);
        button->setToolTip(kButtons[i].tip);
        connect(button, &QAction::triggered, this, [this, key] { runToolbarCommand(key); });
        buttons_[i] = button;
        buttonByKey_[key] = button;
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

void frmMain::Form_Load() {
    setWindowTitle(kAppTitle);
    for (auto [key, button] : buttonByKey_.asKeyValueRange()) button->setIcon(ImageList1(key));
    RefreshApplicationList();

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
    try {
        const QSignalBlocker blocker(list_);
        list_->setRowCount(0);
        const auto& applications = settings_.ApplicationsElement;
        for (std::int32_t i = 1; i <= applications->Length(); ++i) AddApplicationRow(applications->GetChildren(i));
        if (applications->Length() == 0) {
            selectedIndex_ = 0;
            EnableApplicationCommands(false);
        } else {
            EnableApplicationCommands(true);
            list_->setCurrentCell(0, 0);
            selectRow(0, 0);
        }
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::AddApplicationRow(const tolvar::xml::ElementRef& element) {
    const std::int32_t id = applicationId(element);
    statusTable_.try_emplace(id);
    const bool running = isRunning(id);
    const int row = list_->rowCount();
    list_->insertRow(row);
    list_->setItem(row, 0,
                        new QTableWidgetItem(ImageList1(running ? "app" : "app_stop"),
                                             QString::fromStdString(childText(element, {"Basic", "Name"}))));
    list_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(clsProCommFun::GetNotifyId(id))));
    list_->setItem(row, 2, new QTableWidgetItem(running ? "監視中" : "停止中"));
}

void frmMain::EnableApplicationCommands(bool enabled) {
    for (int position = 2; position <= 11; ++position) buttons_[position - 1]->setEnabled(enabled);
    for (const char* name : {"mnuTool", "mnuFileCopy", "mnuFileDelete", "mnuFileProperties"}) {
        menus_[name]->setEnabled(enabled);
    }
}

void frmMain::UpdateSelectionState() {
    const auto element = requireChild(settings_.ApplicationsElement, selectedIndex_);
    const bool running = isRunning(applicationId(element));
    const int row = selectedIndex_ - 1;
    if (auto* first = list_->item(row, 0)) first->setIcon(ImageList1(running ? "app" : "app_stop"));
    if (auto* state = list_->item(row, 2)) state->setText(running ? "監視中" : "停止中");
    buttonByKey_["run"]->setEnabled(!running);
    menus_["mnuToolRun"]->setEnabled(!running);
    buttonByKey_["stop"]->setEnabled(running);
    menus_["mnuToolStop"]->setEnabled(running);
}

void frmMain::UpdateScheduleMenu() {
    const bool running = console::isRunning(globFun_.CheckServiceStatus(clsProCommFun::BatServiceName()));
    menus_["mnuEtcScheduleStart"]->setEnabled(!running);
    menus_["mnuEtcScheduleStop"]->setEnabled(running);
}

void frmMain::selectRow(int row, int column) {
    if (row < 0 || column < 0) return;
    try {
        selectedIndex_ = row + 1;
        selectedAppId_ = applicationId(requireChild(settings_.ApplicationsElement, selectedIndex_));
        UpdateSelectionState();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::openRow(int row, int column) {
    if (row < 0 || column < 0) return;
    selectedIndex_ = row + 1;
    try {
        UpdateSelectionState();
    } catch (const std::exception& error) {
        showCommandError(error);
        return;
    }
    mnuFileProperties_Click();
}

void frmMain::runToolbarCommand(const QString& key) {
    if (key == "new") mnuFileNew_Click();
    if (key == "copy") mnuFileCopy_Click();
    if (key == "delete") mnuFileDelete_Click();
    if (key == "prop") mnuFileProperties_Click();
    if (key == "realtime") mnuToolRealtime_Click();
    if (key == "log") mnuToolsKelvo_Click();
    if (key == "wizard") mnuToolWizard_Click();
    if (key == "run") mnuToolRun_Click();
    if (key == "stop") mnuToolStop_Click();
    if (key == "help") mnuEtcContents_Click();
}

void frmMain::mnuFileNew_Click() {
    try {
        EditApplication(NewApplicationElement(settings_.InitializeElement), true);
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuFileCopy_Click() {
    if (selectedIndex_ < 1) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    try {
        EditApplication(CopyApplicationElement(settings_.ApplicationsElement, selectedIndex_), true);
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuFileDelete_Click() {
    if (selectedIndex_ < 1) {
        context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    try {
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
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuFileProperties_Click() {
    try {
        EditApplication(requireChild(settings_.ApplicationsElement, selectedIndex_), false);
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::EditApplication(const tolvar::xml::ElementRef& element, bool isNew) {
    std::int32_t id = 0;
    if (isNew) {
        id = AssignNewApplicationId(element, settings_.ApplicationsElement, settings_.AppPath());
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
            const int last = list_->rowCount() - 1;
            list_->setCurrentCell(last, 0);
            selectRow(last, 0);
            mnuToolWizard_Click();
        }
    }
}

void frmMain::ControlMonitoring(std::int32_t appId, bool start) {
    frmRunService service(context_, this);
    service.SetService(settings_.AppPath() + kNotifierProgram, clsProCommFun::GetNotifyId(appId), start,
                       std::to_string(appId));
    service.exec();
}

// Modeless; each call opens another window, which deletes itself when closed.
void frmMain::mnuToolRealtime_Click() {
    try {
        auto monitor = std::make_unique<frmMsgMon>(&clsProCommFun::GetNotifyId);
        monitor->SetAppNum(selectedAppId_);
        monitor.release()->show();
        UpdateSelectionState();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuToolsKelvo_Click() {
    try {
        const auto application = requireChild(settings_.ApplicationsElement, selectedIndex_);
        if (const auto logFile = LogFileToView(application, selectedAppId_, context_)) {
            StartLogViewer(settings_.AppPath(), *logFile);
        }
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

// Modeless; each call opens another wizard, which deletes itself when closed.
void frmMain::mnuToolWizard_Click() {
    try {
        auto wizard = std::make_unique<frmWizard>(context_, settings_.AppPath());
        wizard->SetData(requireChild(settings_.ApplicationsElement, selectedIndex_));
        wizard.release()->show();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

// Started, not waited for; it shows its own report.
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
    try {
        const auto element = requireChild(settings_.ApplicationsElement, selectedIndex_);
        ControlMonitoring(toInteger(element->GetAttribute("Id")), start);
        UpdateSelectionState();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuFileClose_Click() { close(); }

// Modal, on the selected application; unloaded when it closes.
void frmMain::mnuFileTest_Click() {
    try {
        clsRegist registry(context_.registry);
        clsProCommFun common(context_.registry);
        frmAppTest test(AppTestServices{registry, common, context_.messages, settings_.AppPath()}, this);
        test.SetAppId(selectedAppId_);
        test.exec();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuEtcOptions_Click() {
    try {
        frmSystem mailServer(context_, this);
        mailServer.exec();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::mnuEtcAbout_Click() {
    try {
        frmSplash about(this);
        about.setCloseButtonFlag(true);
        about.exec();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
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

void frmMain::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    // The first application is created right away; queued, as a dialog cannot open inside a paint.
    if (settings_.ApplicationsElement->Length() == 0) QTimer::singleShot(0, this, &frmMain::mnuFileNew_Click);
}

void frmMain::closeEvent(QCloseEvent* event) {
    savePlacement();
    closeOtherWindows();
    event->accept();
}

void frmMain::savePlacement() {
    try {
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
    } catch (const std::exception& error) {
        // The window closes all the same; the user learns that the file was not saved.
        showCommandError(error);
    }
}

void frmMain::closeOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible()) window->close();
    }
}

void frmMain::showCommandError(const std::exception& error) { console::showCommandError(context_.messages, error); }

}  // namespace tolvar::console
