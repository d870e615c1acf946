/*
 * Checks frmStatus, the window shown while a file is read. Each test finds the animation label,
 * the message label and the cancel button by the object names kAnimation, kMessage and
 * kCancelButton. StartAni loads the movie named by AviPath, and a file that is missing still
 * leaves a movie object in place. The cancel button only sets CancelFlag. Pressing and dragging on
 * the window's body moves the window by the distance the mouse travels.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/support/screenshots.h"
#include "viewer/ui/frmStatus.h"

namespace tolvar::kelvo {
namespace {

class StatusWindow : public ::testing::Test {
protected:
    frmStatus status;
};

TEST_F(StatusWindow, PlaysTheBuiltAnimationBesideTheProgram) {
    // The path is given without an extension, in the program's build folder. The animation found
    // there must be valid, have eight frames and be running.
    status.AviPath = QStringLiteral(KELVO_BIN_DIR "AniRead");
    status.StartAni();
    status.setShowMsg(QStringLiteral("ﾛｸﾞﾌｧｲﾙを読み込んでいます。"));
    status.show();
    QCoreApplication::sendPostedEvents();

    const QMovie* movie = status.findChild<QLabel*>(frmStatus::kAnimation)->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isValid());
    EXPECT_EQ(movie->frameCount(), 8);
    EXPECT_EQ(movie->state(), QMovie::Running);
    EXPECT_EQ(status.findChild<QLabel*>(frmStatus::kMessage)->text(), QStringLiteral("ﾛｸﾞﾌｧｲﾙを読み込んでいます。"));
    ::tolvar::testing::saveScreenshot(status, QStringLiteral("viewer"), QStringLiteral("frmStatus"));
}

TEST_F(StatusWindow, AMissingAnimationLeavesTheWindowWorking) {
    status.AviPath = QStringLiteral("/nonexistent/AniRead");
    status.StartAni();
    status.show();
    QCoreApplication::sendPostedEvents();
    // With a missing file, movie() still returns an object, but it is not valid.
    EXPECT_FALSE(status.findChild<QLabel*>(frmStatus::kAnimation)->movie()->isValid());
}

TEST_F(StatusWindow, CancelSetsTheFlag) {
    auto* cancel = status.findChild<QPushButton*>(frmStatus::kCancelButton);
    EXPECT_EQ(cancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    // CancelFlag stays false until the button is clicked.
    EXPECT_FALSE(status.CancelFlag);
    cancel->click();
    EXPECT_TRUE(status.CancelFlag);
}

TEST_F(StatusWindow, DraggingTheBodyMovesTheWindow) {
    status.move(100, 100);
    status.show();
    QCoreApplication::sendPostedEvents();
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The events go straight to the window, with the local position worked out from the global
        // one.
        QMouseEvent event(type, QPointF(status.mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&status, &event);
    };
    const QPoint start = status.pos() + QPoint(5, 5);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::LeftButton, Qt::NoButton);
    // Pressed at (105,105) and moved by (40,25), the window goes from (100,100) to (140,125).
    EXPECT_EQ(status.pos(), QPoint(140, 125));

    send(QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    // After the release, a move with no button held leaves the window where it is.
    EXPECT_EQ(status.pos(), QPoint(140, 125)) << "moving without the button does not drag";
}

}  // namespace
}  // namespace tolvar::kelvo
