/*
 * Checks that the control's saved properties survive a round trip. savePropertiesTo writes the two
 * extent entries and then every name from persistedPropertyNames into a PropertyBag or a QSettings
 * group, and loadPropertiesFrom reads them back into another control. The round-trip test compares
 * whole bags, so it only proves something if changeEverything moves each property off its default,
 * and the test checks that first. A separate case shows that loading skips absent or wrongly typed
 * entries and clamps out-of-range ones.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "editor/ui/property_pages/edit_persistence.h"
#include "editor/ui/tests/edit_fixture.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// Every saved property away from its default.
void changeEverything(Edit& edit) {
    // The fixture starts at 480 by 320, so this size moves the two extent entries away from their
    // defaults as well.
    edit.resize(333, 222);
    edit.setAppearance(1);
    edit.setBorderStyle(1);
    edit.setText(QStringLiteral("本文\r\n二行目"));
    edit.setReadOnly(true);
    edit.setOverwrite(true);
    edit.setControlIME(true);
    edit.setPropPages(0x15);
    edit.setAppName(QStringLiteral("アプリ"));
    edit.setPropTitle(QStringLiteral("題"));
    edit.setRegKey(QStringLiteral("Software\\Test\\Bag"));
    edit.setAllowCtrlChars(true);
    edit.setShowLineNumber(true);
    edit.setKanjiRead(3);
    edit.setKanjiWrite(2);
    edit.setSaveCrLf(1);
    edit.setSaveTabToSpace(true);
    edit.setSaveInsertCR(true);
    edit.setSevenBitKanji(false);
    edit.setKanjiInChar(QStringLiteral("@"));
    edit.setKanjiOutChar(QStringLiteral("J"));
    edit.setDeleteEmpty(false);
    edit.setWordWrap(false);
    edit.setFaceWrap(true);
    edit.setHilite(false);
    edit.setShowEOF(false);
    edit.setShowCR(false);
    edit.setShowTab(true);
    edit.setShowLogicalLine(true);
    edit.setKinsokuWrap(false);
    edit.setAutoIndent(true);
    edit.setLinkURL(false);
    edit.setLinkMailTo(false);
    edit.setLinkDoubleClick(true);
    edit.setSelLinkContextMenu(true);
    edit.setCrLfSeparateMark(true);
    edit.setShowRuler(true);
    edit.setShowDbSpace(true);
    edit.setScrollBars(0x3D);
    edit.setWrapMode(2);
    edit.setMarginNormal(100);
    edit.setMarginQuote(70);
    edit.setTabSpace(4);
    edit.setLineSpace(3);
    edit.setHiliteTag(2);
    edit.setTagLeft(QStringLiteral("["));
    edit.setTagRight(QStringLiteral("]"));
    edit.setPrefix(QStringLiteral("| "));
    edit.setKinsokuBegin(QStringLiteral("」、"));
    edit.setKinsokuEnd(QStringLiteral("「"));
    edit.setPrefixList(QStringLiteral(">#"));
    edit.setFontSize(12);
    edit.setFontCharset(0);
    edit.setFontName(QStringLiteral("DejaVu Sans Mono"));
}

// Serialises the control into a fresh bag, so comparing two such bags compares every saved
// property at once.
PropertyBag bagOf(const Edit& edit) {
    PropertyBag bag;
    savePropertiesTo(edit, bag);
    return bag;
}

TEST(ContainerPersistence, BagHoldsTheExtentThenEveryPropertyInOrder) {
    EditFixture f;
    const PropertyBag bag = bagOf(f.edit);
    const auto names = persistedPropertyNames();
    // The two extra entries are the extent pair, which precedes the property list.
    ASSERT_EQ(bag.entries().size(), names.size() + 2);
    EXPECT_EQ(bag.entries()[0].name, kExtentX);
    EXPECT_EQ(bag.entries()[1].name, kExtentY);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bag.entries()[i + 2].name, names[i]);
}

TEST(ContainerPersistence, StreamAndSettingsGroupBringEveryPropertyBack) {
    EditFixture source;
    changeEverything(source.edit);
    const PropertyBag saved = bagOf(source.edit);
    EditFixture defaults;
    for (const PropertyBag::Entry& entry : saved.entries()) {
        // Guards the round trip: a property left at its default would pass the later comparison
        // even if loading ignored it.
        EXPECT_NE(entry.value, *bagOf(defaults.edit).read(entry.name)) << "not changed by the test: " << entry.name;
    }

    EditFixture fromStream;
    const auto read = PropertyBag::fromBytes(saved.toBytes());
    ASSERT_TRUE(read);
    loadPropertiesFrom(fromStream.edit, *read);
    EXPECT_EQ(bagOf(fromStream.edit), saved);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Quillo1"));
        savePropertiesTo(source.edit, settings);
    }
    EditFixture fromSettings;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Quillo1"));
    loadPropertiesFrom(fromSettings.edit, settings);
    EXPECT_EQ(bagOf(fromSettings.edit), saved);
}

TEST(ContainerPersistence, MissingOrMistypedValuesKeepTheCurrentOnes) {
    EditFixture f;
    f.edit.setTabSpace(4);
    PropertyBag bag;
    // A string where a number is expected is skipped, so TabSpace keeps the 4 set above.
    bag.write("TabSpace", std::string("wide"));
    // Out-of-range numbers are not rejected but clamped to the highest mode, as with a direct set.
    bag.write("WrapMode", std::int32_t{9});
    loadPropertiesFrom(f.edit, bag);
    EXPECT_EQ(f.edit.TabSpace(), 4);
    EXPECT_EQ(f.edit.WrapMode(), 2);  // clamped as any put is
    // ShowEOF has no entry in the bag at all, so it keeps the value the fresh control started
    // with.
    EXPECT_TRUE(f.edit.ShowEOF());
}

}  // namespace
}  // namespace tolvar::quillo
