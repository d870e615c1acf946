#pragma once
// TolvarTest's window: one line per check, OK or NG, and a close button.
#include <QDialog>
#include <vector>

#include "console/tools/setup_checks.h"

namespace tolvar::console {

class SetupReportWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kLines = "List1";
    static constexpr const char* kCloseButton = "Command1";

    explicit SetupReportWindow(const std::vector<CheckResult>& results, QWidget* parent = nullptr);
};

}  // namespace tolvar::console
