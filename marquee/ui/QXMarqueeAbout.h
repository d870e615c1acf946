#pragma once
// The control's about dialog.
#include <QDialog>

namespace tolvar::marquee {

class QXMarqueeAbout : public QDialog {
    Q_OBJECT
public:
    explicit QXMarqueeAbout(QWidget* parent = nullptr);
};

}  // namespace tolvar::marquee
