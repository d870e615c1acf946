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
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kProductName = "lblProductName";
    static constexpr const char* kVersion = "lblVersion";
    static constexpr const char* kCredits = "Label1";
    static constexpr const char* kPictureFrame = "Frame1";
    static constexpr const char* kPicture = "Image1";
    static constexpr const char* kMarquee = "QXMarquee1";
    static constexpr const char* kCloseButton = "Command1";
    static constexpr const char* kSlideTimer = "Timer1";

    explicit frmSplash(QWidget* parent = nullptr);

    void setCloseButtonFlag(bool flag);
    bool CloseButtonFlag() const { return closeButtonFlag_; }

    // One step of the sliding picture; false once it has stopped.
    bool Timer1_Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* productName_;
    QLabel* version_;
    QLabel* credits_;
    QFrame* pictureFrame_;
    QLabel* picture_;
    marquee::QXMarquee* marquee_;
    QPushButton* closeButton_;
    QTimer* slideTimer_;
    bool closeButtonFlag_ = false;
};

}  // namespace tolvar::console
