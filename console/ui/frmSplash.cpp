/*
 * Draws a tall picture in code and puts it in a 144×160 sunken frame that clips it, so at first
 * only its upper part shows. A 100 ms timer moves it up until its lower end, the emblem, meets the
 * frame's bottom edge, then stops. The window opens frameless with no close button.
 * setCloseButtonFlag turns it into the about window: the button shows, the frame returns, and a
 * click on the credits label closes it too. The marquee hides itself when it reports its display
 * finished.
 */
#include "console/ui/frmSplash.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "console/ui/ConsoleTitle.h"
#include "console/core/window_placement.h"
#include "xmldoc/TarnXmlDoc.h"
#include "marquee/ui/QXMarquee.h"

namespace tolvar::console {

namespace {

constexpr int kFrameHeight = 160;
constexpr int kSlideTwips = 1000;

// A tall picture whose lower end is the product's emblem; it slides up into view.
QPixmap slidePicture() {
    QPixmap picture(140, 420);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(10, 20, 60));
    sky.setColorAt(1, QColor(70, 130, 200));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255), 3));
    painter.setBrush(QColor(30, 60, 120));
    // The emblem box spans from 130 to 60 pixels above the bottom, within the last frame-height of
    // the picture, so it is what shows once the slide ends.
    painter.drawRoundedRect(QRect(20, picture.height() - 130, 100, 70), 6, 6);
    painter.setPen(QPen(QColor(120, 255, 120), 3));
    const int base = picture.height() - 95;
    // base is 95 pixels above the bottom, inside the box, and the line dips 20 up and 18 down
    // around it.
    painter.drawPolyline(QPolygon({{28, base}, {50, base}, {60, base - 20}, {72, base + 18}, {82, base}, {112, base}}));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, picture.height() - 50, picture.width(), 30), Qt::AlignCenter, "Tolvar");
    return picture;
}

QString componentLines() {
    QStringList lines;
    lines << QString("TarnXml102 %1").arg(QString::fromStdString(tolvar::xml::TarnXmlDoc::Version()));
    lines << "mail" << "Quillo" << "QXMARQ";
    return lines.join('\n');
}

}  // namespace

frmSplash::frmSplash(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    setWindowTitle(kAppTitle);

    pictureFrame_ = new QFrame(this);
    pictureFrame_->setObjectName(kPictureFrame);
    pictureFrame_->setFrameShape(QFrame::Panel);
    pictureFrame_->setFrameShadow(QFrame::Sunken);
    pictureFrame_->setFixedSize(144, kFrameHeight);
    picture_ = new QLabel(pictureFrame_);
    picture_->setObjectName(kPicture);
    picture_->setPixmap(slidePicture());
    // The label takes the pixmap's full 420-pixel height, far taller than the frame, which clips
    // it.
    picture_->resize(picture_->pixmap().size());
    // The 2-pixel inset keeps it inside the frame's border; Timer1_Timer measures the stop line
    // with the same 2 pixels.
    picture_->move(2, 2);

    productName_ = new QLabel(kAppTitle, this);
    productName_->setObjectName(kProductName);
    QFont title = productName_->font();
    title.setPointSize(title.pointSize() * 2);
    title.setBold(true);
    productName_->setFont(title);
    version_ = new QLabel(
        QString("Version %1.%2.%3").arg(TOLVAR_VERSION_MAJOR).arg(TOLVAR_VERSION_MINOR).arg(TOLVAR_VERSION_PATCH),
        this);
    version_->setObjectName(kVersion);
    credits_ = new QLabel(componentLines(), this);
    credits_->setObjectName(kCredits);
    // Lets eventFilter see clicks on the credits label, which close the about window.
    credits_->installEventFilter(this);

    closeButton_ = new QPushButton("閉じる", this);
    closeButton_->setObjectName(kCloseButton);
    closeButton_->setVisible(false);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(productName_);
    text->addWidget(version_);
    text->addSpacing(10);
    text->addWidget(credits_);
    text->addStretch();
    auto* scroller = new marquee::QXMarquee(this);
    scroller->setObjectName(kMarquee);
    scroller->setText("トルバーモニター  Webアプリケーションの無応答を監視します");
    marquee_ = scroller;
    // Once the text has run its course the marquee is hidden rather than left blank.
    connect(scroller, &marquee::QXMarquee::FinishedDisplay, scroller, &QWidget::hide);
    text->addWidget(scroller);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(closeButton_);
    text->addLayout(closeRow);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(pictureFrame_);
    layout->addLayout(text, 1);
    resize(460, 200);

    slideTimer_ = new QTimer(this);
    slideTimer_->setObjectName(kSlideTimer);
    slideTimer_->setInterval(100);
    connect(slideTimer_, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    slideTimer_->start();
}

void frmSplash::setCloseButtonFlag(bool flag) {
    closeButtonFlag_ = flag;
    closeButton_->setVisible(flag);
    // Qt hides a shown window whose flags change, so this belongs before the window is shown.
    setWindowFlag(Qt::FramelessWindowHint, !flag);
}

bool frmSplash::Timer1_Timer() {
    // At the start the picture sits at y 2 with height 420, so bottom is 422, while frameBottom is
    // 160 − 2 = 158: 264 pixels to go.
    const int bottom = picture_->y() + picture_->height();
    const int frameBottom = pictureFrame_->height() - 2;
    if (bottom <= frameBottom) {
        slideTimer_->stop();
        return false;
    }
    // The last step takes only what is left, so the bottom lands exactly on frameBottom and the
    // next tick stops the timer.
    const int step = std::min(twipsToPixels(kSlideTwips), bottom - frameBottom);
    picture_->move(picture_->x(), picture_->y() - step);
    return true;
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    // A release on the credits closes the window only as the about window; the event still goes on
    // to the base filter.
    if (watched == credits_ && event->type() == QEvent::MouseButtonRelease && closeButtonFlag_) accept();
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvar::console
