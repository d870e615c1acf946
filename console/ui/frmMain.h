#pragma once
// The console's main window: the list of watched applications with their
// monitoring state, the menus and the toolbar of the commands.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <map>

#include "console/core/clsProgStatus.h"
#include "console/core/settings_document.h"

namespace tolvar::console {

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(SettingsDocument& settings, QWidget* parent = nullptr);

    // Fills the window from the settings document; raises on a broken document.
    void Form_Load();

    std::int32_t SelectedIndex() const { return selectedIndex_; }
    std::int32_t SelectedAppId() const { return selectedAppId_; }

    // A monitor message for an application: access and session identifiers
    // separated by TAB. The totals show in the status panel.
    void IPC2_Message(std::int32_t appId, const std::string& message);
    const clsProgStatus* StatusOf(std::int32_t appId) const;

    void mnuFileNew_Click();
    void mnuFileCopy_Click();
    void mnuFileDelete_Click();
    void mnuFileProperties_Click();
    void mnuFileClose_Click();
    void mnuEtcOptions_Click();
    void mnuEtcAbout_Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();

    void RefreshApplicationList();
    void AddApplicationRow(const tolvar::xml::ElementRef& element);
    void EnableApplicationCommands(bool enabled);
    void UpdateSelectionState();
    void UpdateScheduleMenu();
    void EditApplication(const tolvar::xml::ElementRef& element, bool isNew);
    void ControlMonitoring(std::int32_t appId, bool start);
    void Toolbar1_ButtonClick(const QString& key);
    void lvListView_CellClick(int row, int column);
    void lvListView_CellDblClick(int row, int column);
    void Form_QueryUnload();
    void Form_Unload();
    void showTime();
    void showCommandError(const std::exception& error);

    SettingsDocument& settings_;
    std::int32_t selectedIndex_ = 0;
    std::int32_t selectedAppId_ = 0;
    std::map<std::int32_t, clsProgStatus> StatusTable;
    bool painted_ = false;

    QTableWidget* lvListView;
    QToolBar* Toolbar1;
    std::array<QAction*, 13> buttons_{};  // by position 1 to 13, separators included
    QMap<QString, QAction*> buttonByKey_;
    QStatusBar* sbStatusBar;
    std::array<QLabel*, 3> panels_{};
    QTimer* clock_;
    QMap<QString, QAction*> menus_;
};

}  // namespace tolvar::console
