#include <QProcess>
#include <gtest/gtest.h>


namespace tolvar::kelvo {
namespace {

// The program ends by itself when none of its paths names a file; the
// in-process tests cover what it shows otherwise. Qt's own options are paths
// too: "-platform xcb" would make it fail here without a display.
TEST(Program, EndsWhenNoPathNamesAFile) {
    QProcess kelvo;
    kelvo.start(QStringLiteral(KELVO_PROGRAM),
                {QStringLiteral("\"/nonexistent/a.log\" \"/nonexistent/b.log\""), QStringLiteral("/nonexistent/c d.log"),
                 QStringLiteral("-platform"), QStringLiteral("xcb")});
    ASSERT_TRUE(kelvo.waitForFinished(10000));
    EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kelvo.exitCode(), 0);
}

// Alone, --help and --version are answered on standard output without a
// display; beside other arguments they are paths like any other.
TEST(Program, AnswersHelpAndVersionAlone) {
    struct Case {
        const char* argument;
        const char* starts;
    };
    for (const Case& c : {Case{"--help", "usage: Kelvo PATH..."}, Case{"--version", "Kelvo (Tolvar) "}}) {
        QProcess kelvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        kelvo.setProcessEnvironment(environment);
        kelvo.start(QStringLiteral(KELVO_PROGRAM), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(kelvo.waitForFinished(10000)) << c.argument;
        EXPECT_EQ(kelvo.exitCode(), 0) << c.argument;
        EXPECT_TRUE(kelvo.readAllStandardOutput().startsWith(c.starts)) << c.argument;
    }
}

}  // namespace
}  // namespace tolvar::kelvo
