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
      Label1(new QLabel(this)),
      Animation1(new QLabel(this)),
      Command1(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this)) {
    setObjectName(QStringLiteral("frmStatus"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Animation1->setObjectName(QStringLiteral("Animation1"));
    Command1->setObjectName(QStringLiteral("Command1"));
    Animation1->setFixedSize(32, 32);

    auto* row = new QHBoxLayout;
    row->addWidget(Animation1);
    row->addWidget(Label1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    // Without a title bar, a plain frame marks the window's edge.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    resize(320, 100);

    connect(Command1, &QPushButton::clicked, this, [this] { CancelFlag = true; });
}

void frmStatus::setShowMsg(const QString& message) { Label1->setText(message); }

void frmStatus::StartAni() {
    // A missing or broken file leaves the control empty; reading goes on.
    delete movie_;
    movie_ = new QMovie(AviPath, QByteArray(), this);
    Animation1->setMovie(movie_);
    movie_->start();
}

void frmStatus::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) grabOffset_ = event->globalPosition().toPoint() - pos();
    QFrame::mousePressEvent(event);
}

void frmStatus::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grabOffset_);
    QFrame::mouseMoveEvent(event);
}

}  // namespace tolvar::kelvo
