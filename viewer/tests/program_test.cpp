#include <QProcess>
#include <gtest/gtest.h>

#include "viewer/tests/ui_fixture.h"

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

}  // namespace
}  // namespace tolvar::kelvo
