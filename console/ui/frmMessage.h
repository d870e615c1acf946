#pragma once
// One notification kind: mail subject and body, the log lines appended, and
// for the periodic report its interval.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "console/core/message_box.h"
#include "console/ui/cltSelMin.h"
#include "settings/notification_settings.h"

namespace tolvar::console {

class frmMessage : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kLogFrame = "Frame1";
    static constexpr const char* kAddLogBox = "Check1";
    static constexpr const char* kLogLabel = "Label2";
    static constexpr const char* kLineCountBox = "MaskEdBox1";
    static constexpr const char* kLinesLabel = "Label3";
    static constexpr const char* kSubjectBox = "Text1_0";
    static constexpr const char* kBodyBox = "Text1_1";
    static constexpr const char* kIntervalSelector = "cltSelMin1";
    static constexpr const char* kButtons[2] = {"Command4_0", "Command4_1"};  // OK, cancel
    static constexpr const char* kOkButton = kButtons[0];
    static constexpr const char* kCancelButton = kButtons[1];

    explicit frmMessage(MessageBox& messages, QWidget* parent = nullptr);

    // kind: 1 no response, 2 after restart, 3 periodic report.
    void SetData(const settings::NotificationSettings& settings, int kind);
    bool SaveFlag() const { return saveFlag_; }
    // The edited values once saved; until then those given.
    const settings::NotificationSettings& Settings() const { return settings_; }

private:
    void enableLogLines();
    void okOrCancel(int index);  // 0 OK, 1 cancel

    QGroupBox* logFrame_;
    QCheckBox* addLogBox_;
    QLabel* logLabel_;
    QLineEdit* lineCountBox_;
    QLabel* linesLabel_;
    QLineEdit* subjectBox_;
    QPlainTextEdit* bodyBox_;
    cltSelMin* intervalSelector_;
    QPushButton* buttons_[2];

    MessageBox& messages_;
    settings::NotificationSettings settings_;
    bool saveFlag_ = false;
};

}  // namespace tolvar::console
