#pragma once
// The console's main window: the list of watched applications with their
// monitoring state, those of the watched servers below them, the menus and
// the toolbar of the commands.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "console/core/clsGlobFun.h"
#include "console/core/clsProgStatus.h"
#include "console/core/console_context.h"
#include "console/core/remote_applications.h"
#include "console/core/settings_document.h"
#include "console/ui/application_list_model.h"
#include "console/ui/console_commands.h"

namespace tolvar::console {

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them; menu items
    // are named after their menu (mnuFileNew), toolbar buttons "Toolbar1_" and
    // their key (Toolbar1_run), status panels sbStatusBar_Panel1 to 3.
    static constexpr const char* kList = "lvListView";
    static constexpr const char* kToolbar = "Toolbar1";
    static constexpr const char* kStatusBar = "sbStatusBar";
    static constexpr const char* kRunButton = "Toolbar1_run";
    static constexpr const char* kStopButton = "Toolbar1_stop";
    static constexpr const char* kHelpFile = "help/help.htm";

    // Raises when the command table leaves a menu item or button unbuilt.
    frmMain(ConsoleContext& context, SettingsDocument& settings, QWidget* parent = nullptr);

    // Fills the window from the settings document; raises on a broken document.
    void Form_Load();

    std::int32_t SelectedIndex() const { return selectedIndex_; }
    std::int32_t SelectedAppId() const { return selectedAppId_; }

    // A monitor message for an application: access and session identifiers
    // separated by TAB. The totals show in the status panel.
    void IPC2_Message(std::int32_t appId, const std::string& message);
    const clsProgStatus* StatusOf(std::int32_t appId) const;

    // A command as its menu item and its button run it: a failure it raises
    // shows as the system's error.
    void run(Command command);

    // The commands' handlers, named after their menu items; they raise, and
    // run() shows what they raise.
    void mnuFileNew_Click();
    void mnuFileCopy_Click();
    void mnuFileDelete_Click();
    void mnuFileProperties_Click();
    void mnuFileClose_Click();
    void mnuToolRealtime_Click();
    void mnuToolsKelvo_Click();
    void mnuToolWizard_Click();
    void mnuToolsTest_Click();
    void mnuToolRun_Click();
    void mnuToolStop_Click();
    void mnuFileTest_Click();
    void mnuEtcOptions_Click();
    void mnuEtcServers_Click();
    void mnuEtcContents_Click();
    void mnuEtcAbout_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    QMenu* addMenu(QMenu* parent, const char* name, const char* caption);
    QAction* addCommand(QMenu* menu, Command command);
    QAction* addSeparator(QMenu* menu, const char* name);
    QAction& menuItem(Command command) const;
    QAction& button(Command command) const;

    // Runs body; a failure it raises shows as the system's error.
    void guarded(const std::function<void()>& body);

    void RefreshApplicationList();
    void EnableApplicationCommands(bool enabled);
    void UpdateSelectionState();
    void UpdateScheduleMenu();
    void EditApplication(const tolvar::xml::ElementRef& element, bool isNew);
    void ControlMonitoring(std::int32_t appId, bool start);
    void switchMonitoring(bool start);  // the selected application's
    void selectRow(int row);
    void openRow(int row);
    void savePlacement();
    void closeOtherWindows();
    void showTime();
    bool isRunning(std::int32_t appId) const;
    // The watched servers: a subscription to each broker, read when it wakes.
    void StartRemoteWatching();
    void TakeRemote(std::size_t server);
    void selectRemoteRow();
    const RemoteApplication* SelectedRemote() const;

    ConsoleContext& context_;
    SettingsDocument& settings_;
    clsGlobFun globFun_;
    std::int32_t selectedIndex_ = 0;
    std::int32_t selectedAppId_ = 0;
    std::map<std::int32_t, clsProgStatus> statusTable_;
    bool shown_ = false;

    ApplicationListModel* applications_;
    QTableView* list_;
    QToolBar* toolbar_;
    QMenu* toolMenu_ = nullptr;
    std::array<QAction*, kCommandCount> menuItems_{};
    std::array<QAction*, kCommandCount> buttons_{};  // null for a command without a button
    QStatusBar* statusBar_;
    std::array<QLabel*, 3> panels_{};
    QTimer* clockTimer_;

    struct RemoteWatch {
        std::unique_ptr<channel::BrokerWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    std::vector<RemoteServer> servers_;
    RemoteApplications remote_;
    std::vector<RemoteWatch> watches_;
};

}  // namespace tolvar::console
