/*
 * Runs the built demo as a child process, with its path taken from QXMARQ_DEMO, and checks what it
 * writes and returns. A shot after ticks must show the content moved by ticks times increment. A
 * bad number and an unwritable file must give statuses 2 and 1. Unknown options, help and version
 * must work with the display variables removed.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "marquee/ui/QXMarquee.h"
#include "tests/support/pixels.h"

namespace tolvar::marquee {
namespace {

// Returns the exit code, or -1 if the demo runs past 30 seconds or does not exit normally, so both
// cases fail the equality checks.
int runDemo(const QStringList& arguments) {
    QProcess demo;
    demo.start(QStringLiteral(QXMARQ_DEMO), arguments);
    if (!demo.waitForFinished(30000)) return -1;
    return demo.exitStatus() == QProcess::NormalExit ? demo.exitCode() : -1;
}

TEST(Demo, ShotAfterTicksShowsTheContentMoved) {
    const QString dir = ::tolvar::testing::screenshotFolder(QStringLiteral("marquee"));
    // Frame 0 avoids any inset from a frame, and an increment of 3 over 5 ticks gives the 15-pixel
    // shift checked below.
    const QStringList common{QStringLiteral("--width"), QStringLiteral("160"), QStringLiteral("--height"),
                             QStringLiteral("40"), QStringLiteral("--frame"), QStringLiteral("0"),
                             QStringLiteral("--tick-increment"), QStringLiteral("3")};
    const QString text = QStringLiteral("<COLOR R255>■■<COLOR>マーキー");
    ASSERT_EQ(runDemo(common + QStringList{QStringLiteral("--shot"), dir + QStringLiteral("demo-0.png"), text}), 0);
    ASSERT_EQ(runDemo(common + QStringList{QStringLiteral("--ticks"), QStringLiteral("5"), QStringLiteral("--shot"),
                                           dir + QStringLiteral("demo-5.png"), text}),
              0);
    const QImage start(dir + QStringLiteral("demo-0.png"));
    const QImage moved(dir + QStringLiteral("demo-5.png"));
    EXPECT_EQ(start.size(), QSize(160, 40));
    const QColor red(255, 0, 0);
    // Requiring at least 15 keeps the expected value after the move from going negative; 5 ticks
    // of 3 pixels right to left should lower it by exactly 15.
    ASSERT_GE(testing::columnsOf(start, red).second, 15);
    EXPECT_EQ(testing::columnsOf(moved, red).second, testing::columnsOf(start, red).second - 15);
}

TEST(Demo, RejectsWhatIsNotANumber) {
    QTemporaryDir dir;
    // "many" is not a number, so the demo must give status 2 even though a shot was asked for.
    EXPECT_EQ(runDemo({QStringLiteral("--ticks"), QStringLiteral("many"), QStringLiteral("--shot"),
                       dir.filePath(QStringLiteral("x.png")), QStringLiteral("x")}),
              2);
    // A path in a directory that does not exist cannot be saved, giving status 1 rather than a
    // usage error.
    EXPECT_EQ(runDemo({QStringLiteral("--shot"), QStringLiteral("/nonexistent/dir/x.png"), QStringLiteral("x")}), 1);
}

// No display: answering the command line must not need one.
QProcessEnvironment withoutADisplay() {
    // Removes the variables Qt uses to pick a platform or reach a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

TEST(Demo, RefusesAnUnknownOptionWithTheUsageAndStatus2) {
    // An unknown option alone, an unknown option alongside --shot, and --width without its value
    // must all fail as usage errors.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--bogus")},
                                         QStringList{QStringLiteral("--bogus"), QStringLiteral("--shot"),
                                                     QStringLiteral("x.png"), QStringLiteral("x")},
                                         QStringList{QStringLiteral("--width")}}) {
        QProcess demo;
        demo.setProcessEnvironment(withoutADisplay());
        demo.start(QStringLiteral(QXMARQ_DEMO), arguments);
        ASSERT_TRUE(demo.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(demo.exitCode(), 2) << arguments.join(' ').toStdString();
        const QByteArray err = demo.readAllStandardError();
        EXPECT_TRUE(err.startsWith("qxmarq-demo: ")) << err.toStdString();
        EXPECT_TRUE(err.contains("Usage: ")) << err.toStdString();
        // Usage errors write only to standard error.
        EXPECT_TRUE(demo.readAllStandardOutput().isEmpty());
    }
}

TEST(Demo, AnswersHelpAndVersionWithoutADisplay) {
    struct Case {
        const char* argument;
        const char* holds;
    };
    // Help must print the description, and version must print the program name.
    for (const Case& c : {Case{"--help", "Shows TEXT scrolling in a marquee."}, Case{"--version", "qxmarq-demo (Tolvar) "}}) {
        QProcess demo;
        demo.setProcessEnvironment(withoutADisplay());
        demo.start(QStringLiteral(QXMARQ_DEMO), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(demo.waitForFinished(30000)) << c.argument;
        EXPECT_EQ(demo.exitCode(), 0) << c.argument;
        EXPECT_TRUE(demo.readAllStandardOutput().contains(c.holds)) << c.argument;
    }
}

}  // namespace
}  // namespace tolvar::marquee
