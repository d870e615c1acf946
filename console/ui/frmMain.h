#pragma once
// The console's main window: the list of watched applications with their
// engines' state, those of the watched servers below them, the menus and the
// toolbar of the commands; the tray's icon where the desktop has a tray.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channel/engine_status_watch.h"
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

    // The application of this machine on the list's current row; 0 when none.
    std::int32_t SelectedAppId() const;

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
    void mnuFileRemoveGone_Click();
    void mnuFileProperties_Click();
    void mnuFileClose_Click();
    void mnuToolRealtime_Click();
    void mnuToolsKelvo_Click();
    void mnuToolWizard_Click();
    void mnuToolsTest_Click();
    void mnuToolRun_Click();
    void mnuToolStop_Click();
    void mnuToolSilence_Click();
    void mnuToolAcknowledge_Click();
    void mnuToolWindows_Click();
    void mnuFileTest_Click();
    void mnuFileHistory_Click();
    void mnuEtcOptions_Click();
    void mnuEtcServers_Click();
    void mnuEtcContents_Click();
    void mnuEtcAbout_Click();

signals:
    // Applications that have just stopped answering, while the console is
    // open and the administrator wants to be told; the tray shows them.
    void hangNoticed(const QStringList& applications);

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

    // Runs body; a failure it raises shows as the system's error.
    void guarded(const std::function<void()>& body);

    // The selected application of this machine: its Id and its place among
    // the document's applications (from 1).
    struct SelectedApplication {
        std::int32_t id;
        std::int32_t index;
    };
    std::optional<SelectedApplication> selectedLocal() const;
    // As selectedLocal; raises the system's "object not set" when nothing is selected.
    SelectedApplication requireSelected() const;
    tolvar::xml::ElementRef selectedElement() const;
    void selectApplication(std::int32_t id);

    // Reads the list again from the settings document, keeping the selection.
    void RefreshApplicationList();
    // Enables each command as the command table says for the current row.
    void ApplyCommandStates();
    void EditApplication(const tolvar::xml::ElementRef& element, bool isNew);
    void ControlMonitoring(std::int32_t appId, bool start);
    void switchMonitoring(bool start);  // the selected application's
    void openRow(int row);

    // The local rows' state: the service manager's answer and the engine's
    // status file, read again when the engine's files change.
    void StartEngineWatching();
    void TakeEngineChanges();
    void ReadLocalState(int row, bool askService);
    // The window's title, the tray and the notice of a new hang, from the rows.
    void ShowAnswering();
    // The local rows' 24-hour uptime, from the machine's history: once a
    // minute and when a row's state changes, never per paint.
    void ShowUptimes();
    void savePlacement();
    void closeOtherWindows();
    void showTime();
    bool isRunning(std::int32_t appId) const;
    // The watched servers: a subscription to each broker, read when it wakes.
    void StartRemoteWatching();
    void TakeRemote(std::size_t server);
    const RemoteApplication* SelectedRemote() const;
    // The watched servers' rows as they are now: shown, and the gone ones kept.
    void ShowRemote();

    ConsoleContext& context_;
    SettingsDocument& settings_;
    clsGlobFun globFun_;
    std::map<std::int32_t, clsProgStatus> statusTable_;
    bool shown_ = false;
    bool scheduleRunning_ = false;  // the batch service, as asked at the start

    ApplicationListModel* applications_;
    QTableView* list_;
    QToolBar* toolbar_;
    QMenu* toolMenu_ = nullptr;
    std::array<QAction*, kCommandCount> menuItems_{};
    std::array<QAction*, kCommandCount> buttons_{};  // null for a command without a button
    QStatusBar* statusBar_;
    std::array<QLabel*, 3> panels_{};
    QTimer* clockTimer_;
    QTimer* uptimeTimer_ = nullptr;

    struct RemoteWatch {
        std::unique_ptr<channel::BrokerWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    std::vector<settings::Broker> servers_;
    RemoteApplications remote_;
    std::vector<RemoteWatch> watches_;
    std::map<std::string, std::string> goneWritten_;  // the gone rows as last stored
    std::optional<std::uint64_t> goneWrittenAt_;      // the table's goneRevision then

    std::unique_ptr<channel::EngineStatusWatch> engineWatch_;
    std::unique_ptr<QSocketNotifier> engineNotifier_;
    QSystemTrayIcon* tray_ = nullptr;  // where the desktop has a tray
    // The local ones as the title last counted them; nullopt before the
    // first look, whose applications are not new.
    std::optional<std::set<std::string>> localNotAnswering_;
};

}  // namespace tolvar::console
