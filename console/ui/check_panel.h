#pragma once
// How an application is watched, on the application dialog's first tab: by
// its heartbeats alone, or also by a check the engine makes (HTTP(S) with
// its status, keyword and certificate, or a TCP connect). The panel edits
// settings::ApplicationCheck and says what is wrong with what was typed.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <optional>
#include <utility>
#include <string>

#include "settings/application_check.h"

namespace tolvar::console {

class CheckPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* kName = "checkFrame";
    static constexpr const char* kKindBox = "checkKind";  // 監視方法: index = the stored kind
    static constexpr const char* kUrlBox = "checkUrl";
    static constexpr const char* kHeadBox = "checkHead";
    static constexpr const char* kStatusBox = "checkStatus";
    static constexpr const char* kKeywordBox = "checkKeyword";
    static constexpr const char* kKeywordAbsentBox = "checkKeywordAbsent";
    static constexpr const char* kRedirectsBox = "checkRedirects";
    static constexpr const char* kVerifyBox = "checkVerify";
    static constexpr const char* kCaFileBox = "checkCaFile";
    static constexpr const char* kWarningDaysBox = "checkWarningDays";
    static constexpr const char* kHostBox = "checkHost";
    static constexpr const char* kPortBox = "checkPort";
    static constexpr const char* kTimeoutBox = "checkTimeout";
    static constexpr const char* kIntervalBox = "checkInterval";
    static constexpr const char* kUnstableBox = "checkUnstable";

    explicit CheckPanel(QWidget* parent = nullptr);

    void setCheck(const settings::ApplicationCheck& check);
    // The check as typed, with what the panel does not show (the restart) as it was set.
    settings::ApplicationCheck check() const;
    // Why it cannot be made as typed, and the field to put right; nullopt when it can.
    std::optional<std::pair<std::string, QWidget*>> problem() const;

private:
    void showKind(int kind);

    settings::ApplicationCheck set_;
    QComboBox* kind_;
    QStackedWidget* pages_;
    QLineEdit* url_;
    QCheckBox* head_;
    QLineEdit* status_;
    QLineEdit* keyword_;
    QCheckBox* keywordAbsent_;
    QCheckBox* redirects_;
    QCheckBox* verify_;
    QLineEdit* caFile_;
    QSpinBox* warningDays_;
    QLineEdit* host_;
    QSpinBox* port_;
    QSpinBox* timeout_;
    QSpinBox* interval_;
    QSpinBox* unstable_;
    QWidget* timing_;
};

}  // namespace tolvar::console
