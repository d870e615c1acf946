#pragma once
// Beeps and message boxes of the control. The host may put its own in place
// (tests record them instead of blocking on a modal box).
#include <QString>

class QWidget;

namespace tolvar::quillo {

class EditPrompts {
public:
    virtual ~EditPrompts() = default;
    virtual void beep() = 0;
    enum class Icon { Information, Warning };
    virtual void message(QWidget* parent, const QString& text, const QString& caption, Icon icon) = 0;
};

// The system's beep and a modal QMessageBox.
class SystemPrompts : public EditPrompts {
public:
    void beep() override;
    void message(QWidget* parent, const QString& text, const QString& caption, Icon icon) override;
};

}  // namespace tolvar::quillo
