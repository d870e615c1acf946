/*
 * Maps a key string to an icon. Three keys get a 16 by 16 picture drawn here: a monitor screen
 * with a lamp that tells the state. The other known keys map to the current style's standard
 * icons, and an unknown key gives a null QIcon.
 */
#include "console/ui/ImageList.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QStyle>

namespace tolvar::console {

namespace {

// A monitor screen; its lamp, drawn after, tells the state.
void drawScreen(QPainter& painter) {
    // Antialiasing is set here, so the lamp or triangle drawn afterwards on the same painter is
    // smoothed too.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 40, 90));
    painter.setBrush(QColor(200, 220, 250));
    painter.drawRect(1, 2, 13, 9);
    painter.drawLine(5, 13, 10, 13);
}

QPixmap emptyPicture() {
    QPixmap picture(16, 16);
    // The fill is needed because a new QPixmap's pixels are undefined; everything outside the
    // screen and lamp must show the background.
    picture.fill(Qt::transparent);
    return picture;
}

// A round lamp: green while watched, grey when not.
QIcon applicationIcon(const QColor& lamp) {
    QPixmap picture = emptyPicture();
    QPainter painter(&picture);
    drawScreen(painter);
    painter.setBrush(lamp);
    // A centre of (11.5, 11.5) with radius 3.5 spans 8 to 15 on both axes, so the lamp overlaps
    // the screen's lower-right corner and stays within the picture.
    painter.drawEllipse(QPointF(11.5, 11.5), 3.5, 3.5);
    return QIcon(picture);
}

// Not answering: the lamp is a warning triangle with a mark in it, so that
// the shape tells it apart where colours do not.
QIcon notAnsweringIcon() {
    QPixmap picture = emptyPicture();
    QPainter painter(&picture);
    drawScreen(painter);
    // The apex sits at the screen's top edge and the base runs along the bottom, over the screen's
    // right half.
    const QPointF corners[3] = {QPointF(11.5, 5.0), QPointF(16.0, 15.5), QPointF(7.0, 15.5)};
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(QColor(220, 0, 0));
    painter.drawPolygon(corners, 3);
    painter.setPen(QPen(Qt::white, 1.6));
    // The white stroke and the dot, both at x 11.5, form an exclamation mark inside the red
    // triangle.
    painter.drawLine(QPointF(11.5, 8.5), QPointF(11.5, 12.0));
    painter.drawPoint(QPointF(11.5, 14.0));
    return QIcon(picture);
}

}  // namespace

QIcon ImageList1(const QString& key) {
    QStyle* style = QApplication::style();
    if (key == "app") return applicationIcon(QColor(0, 170, 0));
    if (key == "app_stop") return applicationIcon(QColor(150, 150, 150));
    if (key == "app_hung") return notAnsweringIcon();
    if (key == "manager") return style->standardIcon(QStyle::SP_DirHomeIcon);
    if (key == "new") return style->standardIcon(QStyle::SP_FileIcon);
    if (key == "copy") return style->standardIcon(QStyle::SP_FileLinkIcon);
    if (key == "delete") return style->standardIcon(QStyle::SP_TrashIcon);
    if (key == "prop") return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (key == "realtime") return style->standardIcon(QStyle::SP_ComputerIcon);
    if (key == "log") return style->standardIcon(QStyle::SP_FileDialogContentsView);
    if (key == "wizard") return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    if (key == "run") return style->standardIcon(QStyle::SP_MediaPlay);
    if (key == "stop") return style->standardIcon(QStyle::SP_MediaStop);
    if (key == "help") return style->standardIcon(QStyle::SP_DialogHelpButton);
    // Unknown keys, including an empty one, give a null icon, which views draw as no picture.
    return {};
}

}  // namespace tolvar::console
