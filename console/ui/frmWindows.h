#pragma once
// The machine's planned maintenance windows: listed with their next or
// present span, added (one-off, weekly or cron; one application or all) and
// removed, where the engines and `tolvar-notify window` read and write them.
// An engine silences its application from a window's start to its end.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace tolvar::console {

class frmWindows : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kList = "grdWindows";
    static constexpr const char* kName = "txtName";
    static constexpr const char* kTarget = "cboTarget";
    static constexpr const char* kKind = "cboKind";  // 一回, 毎週, cron
    static constexpr const char* kStart = "dtpStart";
    static constexpr const char* kEnd = "dtpEnd";
    static constexpr const char* kDayPrefix = "chkDay_";  // chkDay_0 (日) ... chkDay_6 (土)
    static constexpr const char* kFrom = "tmFrom";
    static constexpr const char* kTo = "tmTo";
    static constexpr const char* kCron = "txtCron";
    static constexpr const char* kMinutes = "spnMinutes";
    static constexpr const char* kReason = "txtReason";
    static constexpr const char* kAdd = "cmdAdd";
    static constexpr const char* kRemove = "cmdRemove";
    static constexpr const char* kClose = "cmdClose";
    static constexpr const char* kProblem = "lblProblem";
    static constexpr int kMaxReasonLength = 200;

    // targets: the applications of this machine, (notify id, name).
    frmWindows(Registry& localMachine, std::vector<std::pair<std::string, std::string>> targets,
               QWidget* parent = nullptr);

    // Reads the windows again.
    void load();

private:
    void add();
    void remove();
    void say(const QString& problem);

    Registry& localMachine_;
    const std::vector<std::pair<std::string, std::string>> targets_;
    QTableWidget* list_;
    QLineEdit* name_;
    QComboBox* target_;
    QComboBox* kind_;
    QStackedWidget* pages_;
    QDateTimeEdit* start_;
    QDateTimeEdit* end_;
    std::array<QCheckBox*, 7> days_{};
    QTimeEdit* from_;
    QTimeEdit* to_;
    QLineEdit* cron_;
    QSpinBox* minutes_;
    QLineEdit* reason_;
    QLabel* problem_;
};

}  // namespace tolvar::console
