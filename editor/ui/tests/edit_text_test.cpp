/*
 * Checks that text holding kanji, half-width katakana and "\r\n" line ends survives SaveFile and
 * LoadFile into a second control on the same registry, with both calls returning 0, while loading
 * a missing file returns a non-zero code.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "editor/ui/Edit.h"
#include "platform/registry.h"

namespace tolvar::quillo {
namespace {

TEST(EditText, TextRoundTripsThroughAFile) {
    QTemporaryDir dir;
    // The registry lives in a temporary folder, so nothing the controls save outlasts the test.
    tolvar::Registry registry(dir.filePath("HKCU.db").toStdString());
    Edit edit(registry);
    const QString text = QStringLiteral("一行目 ｶﾀｶﾅ\r\nsecond\r\n");
    edit.setText(text);
    EXPECT_EQ(edit.Text(), text);
    EXPECT_EQ(edit.SaveFile(dir.filePath("a.txt")), 0u);

    Edit other(registry);
    EXPECT_EQ(other.LoadFile(dir.filePath("a.txt")), 0u);
    EXPECT_EQ(other.Text(), text);
    EXPECT_NE(other.LoadFile(dir.filePath("missing.txt")), 0u);
}

}  // namespace
}  // namespace tolvar::quillo
