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
    painter.drawRoundedRect(QRect(20, picture.height() - 130, 100, 70), 6, 6);
    painter.setPen(QPen(QColor(120, 255, 120), 3));
    const int base = picture.height() - 95;
    painter.drawPolyline(QPolygon({{28, base}, {50, base}, {60, base - 20}, {72, base + 18}, {82, base}, {112, base}}));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, picture.height() - 50, picture.width(), 30), Qt::AlignCenter, "Tolvar");
    return picture;
}

QString componentLines() {
    QStringList lines;
    lines << QString("TarnXml102 %1").arg(QString::fromStdString(tolvar::xml::TarnXmlDoc::Version()));
    lines << "QXMARQ";
    return lines.join('\n');
}

}  // namespace

frmSplash::frmSplash(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    setWindowTitle(kAppTitle);

    Frame1 = new QFrame(this);
    Frame1->setObjectName("Frame1");
    Frame1->setFrameShape(QFrame::Panel);
    Frame1->setFrameShadow(QFrame::Sunken);
    Frame1->setFixedSize(144, kFrameHeight);
    Image1 = new QLabel(Frame1);
    Image1->setObjectName("Image1");
    Image1->setPixmap(slidePicture());
    Image1->resize(Image1->pixmap().size());
    Image1->move(2, 2);

    lblProductName = new QLabel(kAppTitle, this);
    lblProductName->setObjectName("lblProductName");
    QFont title = lblProductName->font();
    title.setPointSize(title.pointSize() * 2);
    title.setBold(true);
    lblProductName->setFont(title);
    lblVersion = new QLabel(
        QString("Version %1.%2.%3").arg(TOLVAR_VERSION_MAJOR).arg(TOLVAR_VERSION_MINOR).arg(TOLVAR_VERSION_PATCH),
        this);
    lblVersion->setObjectName("lblVersion");
    Label1 = new QLabel(componentLines(), this);
    Label1->setObjectName("Label1");
    Label1->installEventFilter(this);

    Command1 = new QPushButton("閉じる", this);
    Command1->setObjectName("Command1");
    Command1->setVisible(false);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(lblProductName);
    text->addWidget(lblVersion);
    text->addSpacing(10);
    text->addWidget(Label1);
    text->addStretch();
    auto* scroller = new marquee::QXMarquee(this);
    scroller->setObjectName("QXMarquee1");
    scroller->setText("トルバーモニター  Webアプリケーションの無応答を監視します");
    QXMarquee1 = scroller;
    connect(scroller, &marquee::QXMarquee::FinishedDisplay, scroller, &QWidget::hide);
    text->addWidget(scroller);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(Command1);
    text->addLayout(closeRow);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(text, 1);
    resize(460, 200);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer1->start();
}

void frmSplash::setCloseButtonFlag(bool flag) {
    closeButtonFlag_ = flag;
    Command1->setVisible(flag);
    setWindowFlag(Qt::FramelessWindowHint, !flag);
}

bool frmSplash::Timer1_Timer() {
    const int bottom = Image1->y() + Image1->height();
    const int frameBottom = Frame1->height() - 2;
    if (bottom <= frameBottom) {
        Timer1->stop();
        return false;
    }
    const int step = std::min(twipsToPixels(kSlideTwips), bottom - frameBottom);
    Image1->move(Image1->x(), Image1->y() - step);
    return true;
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease && closeButtonFlag_) accept();
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvar::console
