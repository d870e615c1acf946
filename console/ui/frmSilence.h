#pragma once
// Asks for a maintenance silence of one application: how many minutes (0
// ends a silence under way) and why.
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <string>

namespace tolvar::console {

class frmSilence : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kMinutesBox = "minutesBox";
    static constexpr const char* kReasonBox = "reasonBox";
    static constexpr const char* kOkButton = "okButton";
    static constexpr const char* kCancelButton = "cancelButton";
    // The reason's bound, in characters: it goes into journals and alerts.
    static constexpr int kMaxReasonLength = 200;

    explicit frmSilence(const std::string& application, QWidget* parent = nullptr);

    int minutes() const { return minutesBox_->value(); }
    std::string reason() const { return reasonBox_->text().trimmed().toStdString(); }

private:
    QSpinBox* minutesBox_;
    QLineEdit* reasonBox_;
};

}  // namespace tolvar::console
