#pragma once
// The splash window at start-up, and the about window later (with its close button).
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "marquee/ui/QXMarquee.h"

namespace tolvar::console {

class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    void setCloseButtonFlag(bool flag);
    bool CloseButtonFlag() const { return closeButtonFlag_; }

    // One step of the sliding picture; false once it has stopped.
    bool Timer1_Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lblProductName;
    QLabel* lblVersion;
    QLabel* Label1;
    QFrame* Frame1;
    QLabel* Image1;
    marquee::QXMarquee* QXMarquee1;
    QPushButton* Command1;
    QTimer* Timer1;
    bool closeButtonFlag_ = false;
};

}  // namespace tolvar::console
