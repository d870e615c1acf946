/*
 * Drives a QXMarquee widget and its dialogs through the public API and Qt events. It checks when
 * the tick timer starts and when it picks up a new interval, and how NextDisplayString replaces
 * the text at a wrap. It also checks how mouse events map to button and shift codes, and what
 * saving and loading keeps. Finally it checks that the property page shows and applies settings
 * and that the about box is modal.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "marquee/ui/QXMarquee.h"
#include "tests/support/pixels.h"
#include "marquee/ui/QXMarqueePropPage.h"

namespace tolvar::marquee {
namespace {

// The tests rely on the control naming its timer "tickTimer".
QTimer& tickTimer(QXMarquee& marquee) { return *marquee.findChild<QTimer*>(QStringLiteral("tickTimer")); }

TEST(Control, TimerStartsAtFirstPaintAndTakesTickTimeWithNextDisplayString) {
    QXMarquee marquee;
    marquee.setTickTime(30);
    EXPECT_FALSE(tickTimer(marquee).isActive());
    // grab paints the widget, and the first paint starts the timer.
    marquee.grab();
    EXPECT_TRUE(tickTimer(marquee).isActive());
    EXPECT_EQ(tickTimer(marquee).interval(), 30);
    marquee.setTickTime(70);
    // setTickTime alone does not change a running timer's interval; setting a next display string
    // makes it take the stored tick time.
    EXPECT_EQ(tickTimer(marquee).interval(), 30);
    marquee.setNextDisplayString(QStringLiteral("next"));
    EXPECT_EQ(tickTimer(marquee).interval(), 70);
    marquee.setTickTime(0);
    marquee.setNextDisplayString(QStringLiteral("next"));
    // A zero tick time yields a 10 ms interval.
    EXPECT_EQ(tickTimer(marquee).interval(), 10) << "no busy loop on a zero tick time";
}

TEST(Control, NextDisplayStringReplacesTextAtTheWrapInsteadOfFinishing) {
    QXMarquee marquee;
    marquee.resize(50, 30);
    // Width 50 and increment 25 make right-to-left runs wrap after a few ticks.
    marquee.setTickIncrement(25);
    marquee.setText(QStringLiteral("abc"));
    marquee.grab();
    int finished = 0;
    QObject::connect(&marquee, &QXMarquee::FinishedDisplay, [&] { ++finished; });
    auto tickUntilWrap = [&] {
        for (int ticks = 0; ticks < 1000; ++ticks) {
            const int before = marquee.scrollOffset();
            marquee.advanceTick();
            // Moving right to left, the offset only grows when it wraps to the control width, so a
            // rise marks the wrap.
            if (marquee.scrollOffset() > before) break;
        }
        // Repainting after the wrap lets any replaced text be rendered and its new size recorded.
        marquee.grab();
    };
    tickUntilWrap();
    EXPECT_EQ(finished, 1);
    // A right-to-left wrap puts the offset at the control width, here 50.
    EXPECT_EQ(marquee.scrollOffset(), 50);

    marquee.setNextDisplayString(QStringLiteral("次"));
    marquee.advanceTick();
    // The waiting string is only taken at the next wrap, not at the next tick.
    EXPECT_EQ(marquee.Text(), QStringLiteral("abc")) << "waits until the content has left";
    tickUntilWrap();
    // A wrap that replaces the text does not emit FinishedDisplay again.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(marquee.Text(), QStringLiteral("次"));
    EXPECT_EQ(marquee.NextDisplayString(), QString());
}

TEST(Control, MouseEventsCarryButtonShiftAndPosition) {
    QXMarquee marquee;
    marquee.resize(100, 40);
    std::vector<std::tuple<std::string, short, short, int, int>> seen;
    auto record = [&](const char* name) {
        return [&seen, name](short button, short shift, int x, int y) { seen.emplace_back(name, button, shift, x, y); };
    };
    QObject::connect(&marquee, &QXMarquee::MouseDown, record("down"));
    QObject::connect(&marquee, &QXMarquee::MouseUp, record("up"));
    int clicks = 0;
    QObject::connect(&marquee, &QXMarquee::Click, [&] { ++clicks; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::RightButton, Qt::RightButton,
                      Qt::ShiftModifier | Qt::ControlModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(7, 8), QPointF(7, 8), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&marquee, &press);
    QApplication::sendEvent(&marquee, &release);
    using Seen = std::tuple<std::string, short, short, int, int>;
    // The right button is reported as 2, Shift plus Control as 3, and the release as shift 0 since
    // it has no modifiers; positions are the widget coordinates of each event.
    EXPECT_EQ(seen, (std::vector<Seen>{Seen{"down", 2, 3, 5, 6}, Seen{"up", 2, 0, 7, 8}}));
    // One press and release over the widget yields one Click.
    EXPECT_EQ(clicks, 1);
}

TEST(Control, PropertiesSurviveSavingAndLoading) {
    QXMarquee original;
    original.setText(QStringLiteral("<IMG 3><H 4>見出し"));
    // An 8x4 solid picture; the check below reads its bottom-right pixel (7, 3) after the round
    // trip.
    original.setPicture(3, testing::solidPicture(8, 4, QColor(1, 2, 3), false));
    original.setHeading(4, QFont(QStringLiteral("Noto Serif CJK JP"), 18));
    original.setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 30));
    original.setDirection(3);
    original.setFreezeMarquee(true);
    // Setters mark the control modified.
    EXPECT_TRUE(original.isModified());

    QXMarquee copy;
    copy.loadProperties(original.saveProperties());
    EXPECT_EQ(copy.Text(), original.Text());
    EXPECT_EQ(copy.Picture(3).toImage().pixelColor(7, 3), QColor(1, 2, 3));
    EXPECT_EQ(copy.Heading(4).family(), QStringLiteral("Noto Serif CJK JP"));
    EXPECT_EQ(copy.font().pointSize(), 30);
    EXPECT_EQ(copy.Direction(), 3);
    // The freeze state is not among the saved properties, so the copy runs unfrozen, and loading
    // leaves it unmodified.
    EXPECT_FALSE(copy.FreezeMarquee());
    EXPECT_FALSE(copy.isModified());
}

TEST(PropertyPage, ShowsAndAppliesTheControlsSettings) {
    QXMarquee marquee;
    marquee.setDirection(3);
    marquee.setFrame(5);
    marquee.setTickTime(40);
    QXMarqueePropPage page(marquee);
    auto* direction = page.findChild<QComboBox*>(QStringLiteral("cboDirection"));
    auto* frame = page.findChild<QComboBox*>(QStringLiteral("cboFrame"));
    // The combo boxes show each value as "number - name".
    EXPECT_EQ(direction->currentText(), QStringLiteral("3 - Bottom to Top"));
    EXPECT_EQ(frame->currentText(), QStringLiteral("5 - Shadow"));
    EXPECT_EQ(page.findChild<QPlainTextEdit*>(QStringLiteral("txtText"))->toPlainText(), QStringLiteral("Parvi Marquee"));

    // Index 1 selects direction 1, which the checks below expect after apply.
    direction->setCurrentIndex(1);
    page.findChild<QComboBox*>(QStringLiteral("cboJustification"))->setCurrentIndex(2);
    page.findChild<QPlainTextEdit*>(QStringLiteral("txtText"))->setPlainText(QStringLiteral("一行目\n二行目"));
    page.apply();
    EXPECT_EQ(marquee.Direction(), 1);
    EXPECT_EQ(marquee.Justification(), 2);
    // Fields left alone on the page keep their values when applied.
    EXPECT_EQ(marquee.Frame(), 5);
    EXPECT_EQ(marquee.TickTime(), 40);
    // Multi-line text passes through the page unchanged.
    EXPECT_EQ(marquee.Text(), QStringLiteral("一行目\n二行目"));

    auto* howTo = page.findChild<QPushButton*>(QStringLiteral("cmdHowToFormat"));
    EXPECT_EQ(howTo->text(), QStringLiteral("&How To Format..."));
    howTo->click();
    // The help dialog is looked up among the page's children, so it must be parented to the page.
    auto* help = page.findChild<QDialog*>(QStringLiteral("HowToUse"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), QStringLiteral("How To Use"));
    help->accept();
}

TEST(AboutBox, ShowsTheVersionModallyAndClosesWithOk) {
    QXMarquee marquee;
    QString shown, title, version;
    int result = -1;
    // AboutBox blocks in its own event loop, so this zero-delay timer runs while the dialog is
    // open.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!about) {  // not modal: close what shows so that the test fails below instead of hanging
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
            return;
        }
        shown = about->objectName();
        title = about->windowTitle();
        if (auto* label = about->findChild<QLabel*>(QStringLiteral("lblVersion"))) version = label->text();
        auto* buttons = about->findChild<QDialogButtonBox*>(QStringLiteral("cmdOK"));
        // Pressing Ok should leave the result Accepted; the reject fallback only exists so that
        // the check below fails instead of hanging.
        if (buttons && buttons->button(QDialogButtonBox::Ok)) buttons->button(QDialogButtonBox::Ok)->click();
        else about->reject();
        result = about->result();
    });
    marquee.AboutBox();
    EXPECT_EQ(shown, QStringLiteral("QXMarqueeAbout"));
    EXPECT_EQ(title, QStringLiteral("About QXMarquee Control"));
    EXPECT_TRUE(version.startsWith(QStringLiteral("QXMarquee Control, Version 1.2"))) << version.toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
}  // namespace tolvar::marquee
