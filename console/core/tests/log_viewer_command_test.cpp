/*
 * Tests how LogFileToView picks the log file to show from an Application element's journal
 * settings, and how StartLogViewer launches the viewer. The fixture makes the log folder and
 * builds Application elements whose period is given as text. currentFile asks clsLog which file a
 * period writes to. console.files records each open dialog it is asked for and answers with
 * openChoice.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/core/settings_model.h"
#include "console/core/log_viewer_command.h"
#include "tests/support/console_test_context.h"
#include "platform/numbered_error.h"
#include "tests/support/wait_for.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console::testing {
namespace {

class LogViewerCommand : public FreshContext {
protected:
    // The folder must exist before files are written into it or a dialog opens there.
    void SetUp() override { std::filesystem::create_directories(logFolder); }

    // The tag names are written exactly as the command reads them. The period defaults to "0".
    tolvar::xml::ElementRef application(const std::string& period = "0") const {
        auto element = tolvar::xml::TarnXmlElement::Create();
        element->SetValue("<Application Id=\"3\"><Jounal><FileDir>" + logFolder + "</FileDir><SaveInterVal>" + period +
                          "</SaveInterVal></Jounal></Application>");
        return element;
    }
    std::string currentFile(std::int32_t period) const {
        return clsLog().GetCurLogFilePath(logFolder, period, "TOLVARAPP0003");
    }

    std::string logFolder = dir.file("Log/TOLVARAPP0003");
};

// When the current period's file exists, its path comes back and no dialog is shown.
TEST_F(LogViewerCommand, OpensTheCurrentPeriodsFileWithoutAsking) {
    for (std::int32_t period : {0, 1, 2}) {
        ::tolvar::testing::writeBytes(currentFile(period), "");
        EXPECT_EQ(LogFileToView(application(std::to_string(period)), 3, console.context), currentFile(period));
    }
    EXPECT_TRUE(console.files.opened.empty());
}

// Any period other than 0, 1 or 2 uses period 0's file name.
TEST_F(LogViewerCommand, APeriodOutsideTheThreeOpensTheDailyFileTheEngineWrites) {
    ::tolvar::testing::writeBytes(currentFile(0), "");
    for (const char* period : {"3", "5", "-1"})
        EXPECT_EQ(LogFileToView(application(period), 3, console.context), currentFile(0)) << period;
    EXPECT_TRUE(console.files.opened.empty());
}

// No current-period file exists here, so every call opens the dialog in the log folder.
TEST_F(LogViewerCommand, AsksInTheLogFolderWhenThereIsNoCurrentFile) {
    const std::string older = logFolder + "/TOLVARAPP0003_20010510.log";
    ::tolvar::testing::writeBytes(older, "");
    struct Case {
        std::string picked;
        std::optional<std::string> opened;
    };
    // Only a picked file that exists is returned. An empty pick, a missing file or the folder
    // itself each give nullopt.
    for (const Case& c : {Case{older, older}, Case{"", std::nullopt}, Case{logFolder + "/gone.log", std::nullopt},
                          Case{logFolder, std::nullopt}}) {
        console.files.openChoice = c.picked;
        EXPECT_EQ(LogFileToView(application(), 3, console.context), c.opened) << c.picked;
    }
    // Each of the four cases opened the dialog once.
    ASSERT_EQ(console.files.opened.size(), 4u);
    EXPECT_EQ(console.files.opened[0].initialDir, logFolder);
    EXPECT_EQ(console.files.opened[0].fileName, "");
    EXPECT_EQ(console.files.opened[0].filter, "ﾛｸﾞﾌｧｲﾙ (*.log)|*.log|すべて (*.*)|*.*");
}

TEST_F(LogViewerCommand, AnApplicationWithoutJournalSettingsIsAnError) {
    auto bare = tolvar::xml::TarnXmlElement::Create();
    bare->SetValue("<Application Id=\"3\"/>");
    EXPECT_THROW(LogFileToView(bare, 3, console.context), NumberedError);
    // An empty period is an error as well; it is not read as period 0.
    EXPECT_THROW(LogFileToView(application(""), 3, console.context), NumberedError);
}

TEST_F(LogViewerCommand, StartsTheViewerBesideTheConsoleOnThePathAndDoesNotWait) {
    const std::string appPath = dir.path().string() + "/";
    const std::string marker = dir.file("viewer-args");
    // A stand-in viewer that writes its arguments, one a line, after a pause the command must not wait for.
    ::tolvar::testing::writeBytes(appPath + kLogViewerProgram,
                                  "#!/bin/sh\nsleep 1\nprintf '%s\\n' \"$@\" > " + marker + ".tmp\nmv " + marker +
                                      ".tmp " + marker + "\n");
    ::chmod((appPath + kLogViewerProgram).c_str(), 0755);

    // The viewer sleeps for one second, so returning within 900 ms shows that StartLogViewer does
    // not wait for it to exit.
    const auto started = std::chrono::steady_clock::now();
    // The path contains a space, yet it must reach the viewer as a single argument.
    StartLogViewer(appPath, logFolder + "/a b.log");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    // The script writes a temporary file and then renames it, so the marker only ever appears
    // complete.
    ASSERT_TRUE(::tolvar::testing::waitFor([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(::tolvar::testing::readBytes(marker), logFolder + "/a b.log\n");

    std::filesystem::remove(appPath + kLogViewerProgram);
    // Once the program is gone, starting it throws NumberedError.
    EXPECT_THROW(StartLogViewer(appPath, "x.log"), NumberedError);
}

}  // namespace
}  // namespace tolvar::console::testing
