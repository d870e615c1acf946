#pragma once
// The control's property page: text, direction, pace, justification,
// increment and frame, and a help dialog on the format codes.
#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

namespace tolvar::marquee {

class QXMarquee;

class QXMarqueePropPage : public QWidget {
    Q_OBJECT
public:
    explicit QXMarqueePropPage(QXMarquee& control, QWidget* parent = nullptr);

    // Fields from the control, and back.
    void load();
    void apply();

    // Opens the "How To Use" dialog without waiting for it.
    void showHowToFormat();

private:
    QXMarquee& control_;
    QPlainTextEdit* text_;
    QComboBox* direction_;
    QSpinBox* tickTime_;
    QComboBox* justification_;
    QSpinBox* tickIncrement_;
    QComboBox* frame_;
};

}  // namespace tolvar::marquee
