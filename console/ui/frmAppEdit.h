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
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <vector>

#include "console/core/application_elements.h"
#include "console/core/settings_document.h"

namespace tolvar::console {

class frmAppEdit : public QDialog {
    Q_OBJECT
public:
    frmAppEdit(SettingsDocument& settings, QWidget* parent = nullptr);

    void SetData(const tolvar::xml::ElementRef& element, bool isNew);
    bool SaveFlag() const { return saveFlag_; }
    bool MailFlag() const { return mailFlag_; }

private:
    QWidget* buildBasicTab();
    QWidget* buildNotificationTab();
    QWidget* buildLogTab();

    void SSTab1_Click(int tab);
    void Command4_Click(int index);  // 0 next, 1 back
    void Command3_Click(int index);  // 0 save, 1 cancel
    void Command1_Click(int kind);   // notification details
    void Command2_Click();           // mail server
    void Command5_Click();           // log folder
    void Command6_Click();           // program file
    void Check2_Click();
    void DataTable1_AfterEdit(int row);
    void DataTable1_ContextMenu(const QPoint& position);
    void mnuMailDelete_Click();

    void addRecipientRow(const RecipientRow& row);
    std::vector<RecipientRow> recipientRows() const;
    bool Save();

    SettingsDocument& settings_;
    tolvar::xml::ElementRef target_;
    tolvar::xml::ElementRef working_;
    bool isNew_ = false;
    std::int32_t id_ = 0;
    bool saveFlag_ = false;
    bool mailFlag_ = false;

    QTabWidget* SSTab1;
    QLineEdit* Text1_0;
    QLineEdit* Text1_1;
    QLineEdit* Text3;
    QPushButton* Command6;
    QPushButton* Command1[4] = {};
    QTableWidget* DataTable1;
    QPushButton* Command2;
    QCheckBox* Check2;
    QComboBox* Combo1;
    QGroupBox* Frame3;
    QRadioButton* Option1[3];
    QLabel* Label4;
    QLineEdit* Text2;
    QPushButton* Command5;
    QPushButton* Command4[2];
    QPushButton* Command3[2];
    QMenu* mnuMail;
    QAction* mnuMailDelete;
};

}  // namespace tolvar::console
