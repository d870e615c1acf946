/*
 * Declares the dialog that edits one watched application's settings and reports the outcome
 * through SaveFlag and MailFlag. The constants give each control a fixed objectName. The three
 * build methods each return one tab page. The private handlers cover the wizard's next and back,
 * the sheet's save and cancel, the browse and edit buttons, and the recipient table's context
 * menu. recipientRows and webhookLines read the table and the webhook box back into values;
 * webhooksPass takes such a list of URLs and answers with a bool.
 */
#pragma once
// The settings of one watched application on three tabs: a wizard for a new
// application, a property sheet for an existing one.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <vector>

#include "console/core/settings_model.h"
#include "console/core/console_context.h"
#include "console/core/mSHBF.h"
#include "console/core/settings_document.h"
#include "console/ui/check_panel.h"

namespace tolvar::console {

class frmAppEdit : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kTabs = "SSTab1";
    static constexpr const char* kTabPages[3] = {"Frame1_0", "Frame1_1", "Frame1_2"};
    static constexpr const char* kNameBox = "Text1_0";
    static constexpr const char* kNotifyIdBox = "Text1_1";
    static constexpr const char* kPushPathBox = "pushPathBox";  // the push URL's path, read only
    static constexpr const char* kMakePushTokenButton = "pushTokenButton";
    static constexpr const char* kProgramFrame = "Frame2";
    static constexpr const char* kProgramBox = "Text3";
    static constexpr const char* kProgramButton = "Command6";
    // Slot 0 is empty so that a notification kind from 1 to 3 indexes the array directly;
    // notificationButtons_ follows the same indexing.
    static constexpr const char* kNotificationButtons[4] = {"", "Command1_1", "Command1_2", "Command1_3"};  // by kind
    static constexpr const char* kAlertTextsButton = "alertTextsButton";  // the other alerts' texts
    static constexpr const char* kRecipients = "DataTable1";
    static constexpr const char* kRecipientMenu = "mnuMail";
    static constexpr const char* kDeleteRecipient = "mnuMailDelete";
    static constexpr const char* kMailServerButton = "Command2";
    static constexpr const char* kDestinationsButton = "destinationsButton";
    static constexpr const char* kWebhookFrame = "webhookFrame";
    static constexpr const char* kWebhookBox = "webhookBox";  // one URL a line
    static constexpr const char* kRenotifyBox = "renotifyBox";  // minutes between repeats of a hang alert
    static constexpr const char* kRestartCommandBox = "appRestartCommandBox";  // empty: the machine's command
    static constexpr const char* kSaveLogBox = "Check2";
    static constexpr const char* kLogKindBox = "Combo1";
    static constexpr const char* kPeriodFrame = "Frame3";
    static constexpr const char* kPeriodOptions[3] = {"Option1_0", "Option1_1", "Option1_2"};
    static constexpr const char* kLogFolderLabel = "Label4";
    static constexpr const char* kLogFolderBox = "Text2";
    static constexpr const char* kLogFolderButton = "Command5";
    static constexpr const char* kWizardButtons[2] = {"Command4_0", "Command4_1"};  // next, back
    static constexpr const char* kSheetButtons[2] = {"Command3_0", "Command3_1"};   // save, cancel
    // These aliases name single elements of the arrays above, so index 0 is next or save and index
    // 1 is back or cancel, the same numbering that stepWizard and saveOrCancel take.
    static constexpr const char* kNextButton = kWizardButtons[0];
    static constexpr const char* kBackButton = kWizardButtons[1];
    static constexpr const char* kSaveButton = kSheetButtons[0];
    static constexpr const char* kCancelButton = kSheetButtons[1];

    frmAppEdit(ConsoleContext& context, SettingsDocument& settings, QWidget* parent = nullptr);

    // element is the settings node the dialog works on, and isNew tells it whether that node is a
    // new application.
    void SetData(const tolvar::xml::ElementRef& element, bool isNew);
    // Both flags start false, so reading them before anything sets them reports false.
    bool SaveFlag() const { return saveFlag_; }
    bool MailFlag() const { return mailFlag_; }

private:
    QWidget* buildBasicTab();
    QWidget* buildNotificationTab();
    QWidget* buildLogTab();

    void enableTab(int tab);
    // The index comes from the position of the pressed button in wizardButtons_.
    void stepWizard(int index);  // 0 next, 1 back
    // The index comes from the position of the pressed button in sheetButtons_.
    void saveOrCancel(int index);  // 0 save, 1 cancel
    void editNotification(int kind);   // notification details
    void editAlertTexts();
    void editDestinations();
    void editMailServer();           // mail server
    void browseLogFolder();           // log folder
    void browseProgram();           // program file
    void showPushPath();
    void makePushToken();
    void enableLogControls();
    void keepInputRow(int row);
    void showRecipientMenu(const QPoint& position);
    void deleteRecipient();

    void addRecipientRow(const settings::Recipient& row);
    std::vector<settings::Recipient> recipientRows() const;
    std::vector<std::string> webhookLines() const;
    // This is not const, unlike webhookLines, so checking the URLs may act on the dialog.
    bool webhooksPass(const std::vector<std::string>& urls);
    bool save();

    // Both are references held for the dialog's whole life, so the objects they name must outlive
    // it.
    ConsoleContext& context_;
    SettingsDocument& settings_;
    mSHBF folderBrowser_;
    // This is the XML element passed to SetData; application_ holds the settings structure kept
    // beside it.
    tolvar::xml::ElementRef target_;
    settings::ApplicationSettings application_;
    bool isNew_ = false;
    bool saveFlag_ = false;
    bool mailFlag_ = false;

    QTabWidget* tabs_;
    QLineEdit* nameBox_;
    QLineEdit* notifyIdBox_;
    QLineEdit* pushPathBox_;
    QPushButton* pushTokenButton_;
    CheckPanel* checkPanel_;
    QLineEdit* programBox_;
    QPushButton* programButton_;
    // The braces set all four slots to null, so slot 0 stays null because no kind 0 button exists.
    QPushButton* notificationButtons_[4] = {};
    QTableWidget* recipients_;
    QPushButton* mailServerButton_;
    QPlainTextEdit* webhookBox_;
    QSpinBox* renotifyBox_;
    QLineEdit* restartCommandBox_;
    QCheckBox* saveLogBox_;
    QComboBox* logKindBox_;
    QGroupBox* periodFrame_;
    // These three are indexed like kPeriodOptions and have no default, so they are only set when
    // the log tab is built.
    QRadioButton* periodOptions_[3];
    QLabel* logFolderLabel_;
    QLineEdit* logFolderBox_;
    QPushButton* logFolderButton_;
    QPushButton* wizardButtons_[2];
    QPushButton* sheetButtons_[2];
    QMenu* recipientMenu_;
    QAction* deleteRecipientAction_;
};

}  // namespace tolvar::console
