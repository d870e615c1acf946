// The log viewer, help, setup test and about commands of the main window.
#include <QDesktopServices>
#include <QUrl>
#include <sys/stat.h>

#include "console/core/settings_model.h"
#include "tests/support/console_fixture.h"
#include "marquee/ui/QXMarquee.h"
#include "tests/support/wait_for.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Records each URL handed to open, in order.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class ToolCommands : public ConsoleFixture {
protected:
    // A stand-in program beside the console that writes its arguments, one a
    // line, to a marker file.
    std::string standIn(const std::string& program) {
        const std::string marker = appPath + program + ".args";
        // The script writes to a .tmp file and then renames it, so the marker appears only once
        // its content is complete, and argumentsIn never reads it half-written.
        const std::string path = appPath + program;
        ::tolvar::testing::writeBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker + ".tmp'\nmv '" + marker +
                                                ".tmp' '" + marker + "'\n");
        ::chmod(path.c_str(), 0755);
        return marker;
    }
    // Returns "(not started)" if the marker never appears, so a failed launch shows as a readable
    // mismatch instead of a read error.
    std::string argumentsIn(const std::string& marker) {
        if (!::tolvar::testing::waitFor([&] { return fs::exists(marker); })) return "(not started)";
        return ::tolvar::testing::readBytes(marker);
    }
    void trigger(const char* name) { child<QAction>(&main(), name)->trigger(); }

    // The log folder of the first listed application, TOLVARAPP0001.
    std::string logFolder() const { return appPath + "Log/TOLVARAPP0001"; }
};

// With no log file for today, the command opens the file dialog in the log folder, and cancelling
// starts nothing. Once today's file exists, the viewer starts with that path as its only argument
// and no dialog is opened.
TEST_F(ToolCommands, LogViewerOpensTheCurrentFileOrAsksInTheLogFolder) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    const std::string marker = standIn("Kelvo");

    // No file for today yet: the dialog opens in the log folder; cancelled, nothing happens.
    trigger("Toolbar1_log");
    ASSERT_EQ(console.files.opened.size(), 1u);
    EXPECT_EQ(console.files.opened[0].initialDir, logFolder());
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(fs::exists(marker));

    fs::create_directories(logFolder());
    const std::string current = clsLog().GetCurLogFilePath(logFolder(), 0, "TOLVARAPP0001");
    ::tolvar::testing::writeBytes(current, "");
    trigger("mnuToolsKelvo");
    EXPECT_EQ(argumentsIn(marker), current + "\n");
    EXPECT_EQ(console.files.opened.size(), 1u);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ToolCommands, LogViewerThatCannotStartIsReported) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    fs::create_directories(logFolder());
    ::tolvar::testing::writeBytes(clsLog().GetCurLogFilePath(logFolder(), 0, "TOLVARAPP0001"), "");
    trigger("mnuToolsKelvo");
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_NE(box.shown[0].text.find("Kelvo"), std::string::npos) << box.shown[0].text;
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
}

// The handler routes file URLs to the catcher in place of the desktop. It is removed afterwards so
// that later tests are unaffected. Both the menu item and the toolbar button open the guide.
TEST_F(ToolCommands, HelpOpensTheGuideBesideTheConsole) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    trigger("mnuEtcContents");
    trigger("Toolbar1_help");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].toLocalFile().toStdString(), appPath + "help/help.htm");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ToolCommands, HiddenSetupTestStartsTheProgramOrSaysWhyNot) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    EXPECT_FALSE(child<QAction>(&main(), "mnuToolsTest")->isVisible());
    trigger("mnuToolsTest");  // not there: the bare reason
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text.find("システムエラー"), std::string::npos);
    EXPECT_NE(box.shown[0].text.find("TolvarTest"), std::string::npos) << box.shown[0].text;

    const std::string marker = standIn("TolvarTest");
    trigger("mnuToolsTest");
    EXPECT_EQ(argumentsIn(marker), "--window\n");
    EXPECT_EQ(box.shown.size(), 1u);
}

// The marquee hides itself once it signals FinishedDisplay. After the close button is clicked, no
// modal window remains open.
TEST_F(ToolCommands, AboutShowsTheCloseButtonAndCloses) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    auto about = whenModal("frmSplash", [](QWidget* splash) {
        auto* close = child<QAbstractButton>(splash, frmSplash::kCloseButton);
        EXPECT_TRUE(close->isVisible());
        EXPECT_EQ(close->text(), "閉じる");
        EXPECT_TRUE(child<QLabel>(splash, frmSplash::kCredits)->text().contains("Quillo"));
        auto* marquee = child<marquee::QXMarquee>(splash, frmSplash::kMarquee);
        EXPECT_TRUE(marquee->isVisible());
        emit marquee->FinishedDisplay();
        EXPECT_FALSE(marquee->isVisible());
        saveShot(splash, "frmSplash_about");
        close->click();
    });
    trigger("mnuEtcAbout");
    EXPECT_TRUE(*about);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(box.shown.empty());
}

}  // namespace
}  // namespace tolvar::console::testing

#include "ui_tools_commands_test.moc"
