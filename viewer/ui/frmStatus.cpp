/*
 * Builds a frameless dialog with the animation to the left of the message and a cancel button
 * below. Cancel sets CancelFlag before emitting cancelled, so a listener already sees the flag.
 * StartAni plays whatever AviPath names. Pressing and dragging the body moves the window.
 */
#include "viewer/ui/frmStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvar::kelvo {

frmStatus::frmStatus(QWidget* parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint),
      message_(new QLabel(this)),
      animation_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this)) {
    setObjectName(QStringLiteral("frmStatus"));
    message_->setObjectName(kMessage);
    animation_->setObjectName(kAnimation);
    cancel_->setObjectName(kCancelButton);
    animation_->setFixedSize(32, 32);

    auto* row = new QHBoxLayout;
    row->addWidget(animation_);
    row->addWidget(message_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    // Without a title bar, a plain frame marks the window's edge.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    resize(320, 100);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        CancelFlag = true;
        emit cancelled();
    });
}

void frmStatus::setShowMsg(const QString& message) { message_->setText(message); }

void frmStatus::StartAni() {
    // A missing or broken file leaves the control empty; reading goes on.
    delete movie_;
    movie_ = new QMovie(AviPath, QByteArray(), this);
    animation_->setMovie(movie_);
    movie_->start();
}

void frmStatus::mousePressEvent(QMouseEvent* event) {
    // Example: pressing at (500,300) on a window at (400,250) keeps the offset (100,50); moving
    // the cursor to (600,320) then puts the window at (500,270).
    if (event->button() == Qt::LeftButton) grabOffset_ = event->globalPosition().toPoint() - pos();
    QFrame::mousePressEvent(event);
}

void frmStatus::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grabOffset_);
    QFrame::mouseMoveEvent(event);
}

}  // namespace tolvar::kelvo
