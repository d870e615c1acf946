#include "console/ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenuBar>
#include <QUrl>
#include <QVBoxLayout>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProCommFun.h"
#include "console/core/message_box.h"
#include "console/ui/ConsoleTitle.h"
#include "console/ui/ImageList.h"
#include "console/core/application_elements.h"
#include "console/core/console_errors.h"
#include "console/core/monitor_message.h"
#include "console/core/settings_values.h"
#include "console/core/window_placement.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"

namespace tolvar::console {

namespace {

constexpr std::int32_t kRunningBit = 2;

bool isRunning(std::int32_t appId) {
    const auto notify = clsProCommFun::instance().GetNotifyId(appId);
    return (clsGlobFun::instance().CheckServiceStatus(notify) & kRunningBit) != 0;
}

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

frmMain::frmMain(SettingsDocument& settings, QWidget* parent) : QMainWindow(parent), settings_(settings) {
    setObjectName("frmMain");
    setAttribute(Qt::WA_DeleteOnClose, false);

    lvListView = new QTableWidget(0, 3);
    lvListView->setObjectName("lvListView");
    lvListView->setHorizontalHeaderLabels({"ｱﾌﾟﾘｹｰｼｮﾝ名", "監視ID", "監視状態"});
    lvListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvListView->setSelectionMode(QAbstractItemView::SingleSelection);
    lvListView->verticalHeader()->hide();
    connect(lvListView, &QTableWidget::cellClicked, this, &frmMain::lvListView_CellClick);
    connect(lvListView, &QTableWidget::cellDoubleClicked, this, &frmMain::lvListView_CellDblClick);
    connect(lvListView, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (row >= 0) lvListView_CellClick(row, std::max(column, 0));
    });

    // The list keeps 30 twips clear on either side.
    auto* centre = new QWidget;
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(twipsToPixels(30), 0, twipsToPixels(30), 0);
    layout->addWidget(lvListView);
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
    addItem(file, "mnuFileTest", "環境ﾃｽﾄ...");
    addSeparator(file, "mnuFileBar6");
    addItem(file, "mnuFileClose", "終了(&X)", &frmMain::mnuFileClose_Click);

    QMenu* tool = addMenu(nullptr, "mnuTool", "ﾂｰﾙ(&T)");
    addItem(tool, "mnuToolsTest", "動作環境ﾃｽﾄ")->setVisible(false);
    addSeparator(tool, "mnuToolsSp2")->setVisible(false);
    addItem(tool, "mnuToolRealtime", "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ...");
    addItem(tool, "mnuToolsKelvo", "ﾛｸﾞﾋﾞｭｰｱｰ...");
    addItem(tool, "mnuToolWizard", "ｿｰｽｳｨｻﾞｰﾄﾞ...");
    addSeparator(tool, "mnuToolsSp1");
    addItem(tool, "mnuToolRun", "監視開始");
    addItem(tool, "mnuToolStop", "監視停止");

    QMenu* etc = addMenu(nullptr, "mnuEtc", "その他(&E)");
    addItem(etc, "mnuEtcOptions", "ﾒｰﾙｻｰﾊﾞ設定...", &frmMain::mnuEtcOptions_Click);
    addSeparator(etc, "mnuEtcSp1")->setVisible(false);
    QMenu* schedule = addMenu(etc, "mnuEtcSchedule", "ｽｹｼﾞｭｰﾙ");
    schedule->menuAction()->setVisible(false);
    addItem(schedule, "mnuEtcScheduleSetup", "設定...");
    addItem(schedule, "mnuEtcScheduleStart", "開始");
    addItem(schedule, "mnuEtcScheduleStop", "停止");
    addSeparator(etc, "mnuSp4");
    QAction* help = addItem(etc, "mnuEtcContents", "ﾍﾙﾌﾟ...(&H)");
    connect(help, &QAction::triggered, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(settings_.AppPath() + "help/help.htm")));
    });
    addSeparator(etc, "mnuEtcSp2");
    addItem(etc, "mnuEtcAbout", "ﾊﾞｰｼﾞｮﾝ情報...(&A)", &frmMain::mnuEtcAbout_Click);
}

void frmMain::buildToolbar() {
    Toolbar1 = addToolBar("Toolbar1");
    Toolbar1->setObjectName("Toolbar1");
    Toolbar1->setMovable(false);
    for (int i = 0; i < 13; ++i) {
        const QString key = kButtons[i].key;
        if (key.isEmpty()) {
            buttons_[i] = Toolbar1->addSeparator();
            continue;
        }
        QAction* button = Toolbar1->addAction(kButtons[i].tip);
        button->setObjectName("Toolbar1_" + key);
        button->setData(key);
        button->setToolTip(kButtons[i].tip);
        connect(button, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        buttons_[i] = button;
        buttonByKey_[key] = button;
    }
}

void frmMain::buildStatusBar() {
    sbStatusBar = statusBar();
    sbStatusBar->setObjectName("sbStatusBar");
    const char* texts[3] = {"ｽﾃｰﾀｽ", "", ""};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(texts[i]);
        panels_[i]->setObjectName(QString("sbStatusBar_Panel%1").arg(i + 1));
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        if (i == 0) {
            sbStatusBar->addWidget(panels_[i], 1);
        } else {
            sbStatusBar->addPermanentWidget(panels_[i]);
        }
    }
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &frmMain::showTime);
    clock_->start();
    showTime();
}

void frmMain::showTime() {
    const QDateTime now = QDateTime::currentDateTime();
    panels_[1]->setText(now.toString("yyyy/MM/dd"));
    panels_[2]->setText(now.toString("HH:mm"));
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
    for (int i = 0; i < 3; ++i) lvListView->setColumnWidth(i, twipsToPixels(placement.columnWidths[i]));
    UpdateScheduleMenu();
}

void frmMain::RefreshApplicationList() {
    try {
        const QSignalBlocker blocker(lvListView);
        lvListView->setRowCount(0);
        const auto& applications = settings_.ApplicationsElement;
        for (std::int32_t i = 1; i <= applications->Length(); ++i) AddApplicationRow(applications->GetChildren(i));
        if (applications->Length() == 0) {
            selectedIndex_ = 0;
            EnableApplicationCommands(false);
        } else {
            EnableApplicationCommands(true);
            lvListView->setCurrentCell(0, 0);
            lvListView_CellClick(0, 0);
        }
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::AddApplicationRow(const tolvar::xml::ElementRef& element) {
    const std::int32_t id = applicationId(element);
    StatusTable.try_emplace(id);
    const bool running = isRunning(id);
    const int row = lvListView->rowCount();
    lvListView->insertRow(row);
    lvListView->setItem(row, 0,
                        new QTableWidgetItem(ImageList1(running ? "app" : "app_stop"),
                                             QString::fromStdString(childText(element, {"Basic", "Name"}))));
    lvListView->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(clsProCommFun::instance().GetNotifyId(id))));
    lvListView->setItem(row, 2, new QTableWidgetItem(running ? "監視中" : "停止中"));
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
    if (auto* first = lvListView->item(row, 0)) first->setIcon(ImageList1(running ? "app" : "app_stop"));
    if (auto* state = lvListView->item(row, 2)) state->setText(running ? "監視中" : "停止中");
    buttonByKey_["run"]->setEnabled(!running);
    menus_["mnuToolRun"]->setEnabled(!running);
    buttonByKey_["stop"]->setEnabled(running);
    menus_["mnuToolStop"]->setEnabled(running);
}

void frmMain::UpdateScheduleMenu() {
    const bool running =
        (clsGlobFun::instance().CheckServiceStatus(clsProCommFun::instance().BatServiceName()) & kRunningBit) != 0;
    menus_["mnuEtcScheduleStart"]->setEnabled(!running);
    menus_["mnuEtcScheduleStop"]->setEnabled(running);
}

void frmMain::lvListView_CellClick(int row, int column) {
    if (row < 0 || column < 0) return;
    try {
        selectedIndex_ = row + 1;
        selectedAppId_ = applicationId(requireChild(settings_.ApplicationsElement, selectedIndex_));
        UpdateSelectionState();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmMain::lvListView_CellDblClick(int row, int column) {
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

void frmMain::Toolbar1_ButtonClick(const QString& key) {
    if (key == "new") mnuFileNew_Click();
    if (key == "copy") mnuFileCopy_Click();
    if (key == "delete") mnuFileDelete_Click();
    if (key == "prop") mnuFileProperties_Click();
    if (key == "help") menus_["mnuEtcContents"]->trigger();
    // Real-time monitor, log viewer, source wizard, run and stop open windows
    // that the console does not have yet.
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
        messageBox().show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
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
        messageBox().show("ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", MsgButtons::OK, MsgIcon::None);
        return;
    }
    try {
        if (isRunning(selectedAppId_)) {
            messageBox().show("ｱﾌﾟﾘｹｰｼｮﾝを削除する前に、監視を停止してください。", MsgButtons::OK,
                              MsgIcon::Exclamation);
            return;
        }
        if (messageBox().show("選択したｱﾌﾟﾘｹｰｼｮﾝの設定を削除しますか？", MsgButtons::OKCancel,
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
    frmAppEdit dialog(settings_, this);
    dialog.SetData(element, isNew);
    dialog.move(pos());
    dialog.exec();
    if (!dialog.SaveFlag()) return;

    const char* question = !isNew && isRunning(selectedAppId_) ? "設定を有効にしますか?" : "監視を開始しますか？";
    if (messageBox().show(question, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
        ControlMonitoring(id, true);
    }
    RefreshApplicationList();

    auto& common = clsProCommFun::instance();
    if (dialog.MailFlag() && (common.AdminMail().empty() || common.SmtpIp().empty() || common.SmtpPort().empty())) {
        if (messageBox().show("通知機能を使用するには、[その他]->[ﾒｰﾙｻｰﾊﾞ設定]を行ってください。\r\n設定をしますか?",
                              MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            frmSystem mailServer(this);
            mailServer.exec();
        }
    }
    if (isNew) {
        if (messageBox().show("ｱﾌﾟﾘｹｰｼｮﾝの監視を行うにはｿｰｽｺｰﾄﾞの追加が必要です｡\r\nｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞを起動しますか？",
                              MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) {
            const int last = lvListView->rowCount() - 1;
            lvListView->setCurrentCell(last, 0);
            lvListView_CellClick(last, 0);
            // The source wizard opens here once the console has it.
        }
    }
}

void frmMain::ControlMonitoring(std::int32_t, bool) {
    // Registering and starting the service goes through the service window,
    // which the console does not have yet.
}

void frmMain::mnuFileClose_Click() { close(); }

void frmMain::mnuEtcOptions_Click() {
    try {
        frmSystem mailServer(this);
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
    auto found = StatusTable.find(appId);
    if (found == StatusTable.end() || !FeedMonitorMessage(found->second, message)) return;
    panels_[0]->setText(QString("%1  ｱｸｾｽ数 %2  ｾｯｼｮﾝ数 %3")
                            .arg(QString::fromStdString(clsProCommFun::instance().GetNotifyId(appId)),
                                 QString::fromStdString(found->second.TotalAccess()),
                                 QString::fromStdString(found->second.TotalSession())));
}

const clsProgStatus* frmMain::StatusOf(std::int32_t appId) const {
    auto found = StatusTable.find(appId);
    return found == StatusTable.end() ? nullptr : &found->second;
}

void frmMain::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    // The first application is created right away; queued, as a dialog cannot open inside a paint.
    if (settings_.ApplicationsElement->Length() == 0) QTimer::singleShot(0, this, &frmMain::mnuFileNew_Click);
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_QueryUnload();
    Form_Unload();
    event->accept();
}

void frmMain::Form_QueryUnload() {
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
        for (int i = 0; i < 3; ++i) placement.columnWidths[i] = pixelsToTwips(lvListView->columnWidth(i));
        WritePlacement(settings_.SetupElement, placement);
        settings_.Save();
    } catch (const std::exception& error) {
        // The window closes all the same; the user learns that the file was not saved.
        showCommandError(error);
    }
}

void frmMain::Form_Unload() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible()) window->close();
    }
}

void frmMain::showCommandError(const std::exception& error) {
    messageBox().show(commandErrorText(errorDescription(error)), MsgButtons::OK, MsgIcon::Critical);
}

}  // namespace tolvar::console
