// The settings document as the console reads and writes it, on the shipped
// initial document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/core/application_checks.h"
#include "console/core/settings_model.h"
#include "console/core/console_errors.h"
#include "console/core/monitor_message.h"
#include "console/core/settings_document.h"
#include "console/core/single_instance.h"
#include "tests/support/console_test_context.h"
#include "console/core/window_placement.h"
#include "platform/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace tolvar::console {
namespace {

namespace fs = std::filesystem;
using tolvar::xml::ElementRef;

// Each test gets a temporary application folder holding the shipped template, copied in as
// org201.xml. SYSTEM201 is the settings file that Load creates or reads there.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        appPath = dir.path().string() + "/";
        fs::copy_file(CONSOLE_ORG201, appPath + "org201.xml");
    }

    // Loading into the fixture's document creates SYSTEM201 from the template when it is missing.
    SettingsDocument& loaded() {
        settings.Load(appPath);
        return settings;
    }

    // The shipped document with one element taken out.
    void writeWithout(const std::string& tag) {
        // Loads the full document (creating SYSTEM201 if needed), removes one element and saves it
        // back. ListView is nested under Setup/Windows; every other tag is a direct child of the
        // root.
        SettingsDocument full;
        full.Load(appPath);
        auto& root = full.Document().Root();
        if (tag == "ListView") {
            auto windows = root->GetChildren("Setup")->GetChildren("Windows");
            windows->RemoveChild(windows->GetChildren("ListView"));
        } else {
            root->RemoveChild(root->GetChildren(tag));
        }
        full.Save();
    }

    tolvar::testing::TempDir dir;
    std::string appPath;
    SettingsDocument settings;
};

TEST_F(SettingsFixture, MissingFileIsMadeFromTheTemplateAndAnExistingOneIsKept) {
    loaded();
    // A missing settings file is made as a byte-for-byte copy of the template.
    EXPECT_EQ(tolvar::testing::readBytes(appPath + "SYSTEM201"), tolvar::testing::readBytes(appPath + "org201.xml"));
    // The template holds no applications, yet has SystemDef and an Initialize/Application element
    // to copy new applications from.
    EXPECT_EQ(settings.ApplicationsElement->Length(), 0);
    EXPECT_TRUE(settings.SystemDefElement);
    EXPECT_TRUE(settings.InitializeElement->GetChildren("Application"));

    // The value round-trips through save and a second document's load, coming back as the text
    // "7".
    settings.ApplicationsElement->SetAttribute("MaxIndex", 7);
    settings.Save();
    SettingsDocument again;
    again.Load(appPath);
    EXPECT_EQ(again.ApplicationsElement->GetAttribute("MaxIndex"), "7");
}

// The shipped template is 0644; the file made from it follows the umask as
// any new file does (on the machine 007: the administrators' group writes it),
// and a save keeps it so.
TEST_F(SettingsFixture, MadeFileTakesTheUmaskNotTheTemplatesMode) {
    const std::string file = appPath + "SYSTEM201";
    ::chmod((appPath + "org201.xml").c_str(), 0644);
    // The expected mode is 0666 with the umask bits cleared: 007 gives 0660, 022 gives 0644, 077
    // gives 0600. The 0644 template mode plays no part.
    for (const auto& [mask, mode] : std::vector<std::pair<mode_t, mode_t>>{{007, 0660}, {022, 0644}, {077, 0600}}) {
        SCOPED_TRACE(mask);
        // Removing the file first makes each case create it anew from the template.
        fs::remove(file);
        const mode_t before = ::umask(mask);
        SettingsDocument made;
        made.Load(appPath);
        made.Save();
        ::umask(before);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // Only the permission and special bits are compared, not the file-type bits.
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

TEST_F(SettingsFixture, MissingTemplateFailsWithANumberedError) {
    fs::remove(appPath + "org201.xml");
    // Without the template, Load throws and leaves no half-made settings file behind.
    EXPECT_THROW(settings.Load(appPath), NumberedError);
    EXPECT_FALSE(fs::exists(appPath + "SYSTEM201"));
}

TEST_F(SettingsFixture, ASettingsFileThatIsNoFileIsReportedAsWhatItIs) {
    const std::string file = appPath + "SYSTEM201";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    for (const Case& c : std::vector<Case>{
             {"a folder", [&] { fs::create_directory(file); }},
             {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
             {"a device", [&] { fs::create_symlink("/dev/null", file); }}}) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left at the path before making the next kind.
        fs::remove(file);
        c.make();
        SettingsDocument odd;
        try {
            odd.Load(appPath);
            ADD_FAILURE() << "loaded " << c.what;
        } catch (const NumberedError& error) {
            EXPECT_EQ(error.number(), error_number::PathFileAccessError);
            // The description must name the path and what it is, in the form "<path> is <kind>".
            EXPECT_NE(error.description().find(file + " is " + c.what), std::string::npos) << error.description();
        }
    }
}

TEST_F(SettingsFixture, EveryTopLevelElementIsRequired) {
    for (const char* tag : {"Setup", "Applications", "SystemDef", "Initialize"}) {
        SCOPED_TRACE(tag);
        // Removing SYSTEM201 makes writeWithout start from the full template. Each case then lacks
        // exactly one element, instead of piling up removals.
        fs::remove(appPath + "SYSTEM201");
        writeWithout(tag);
        SettingsDocument broken;
        try {
            broken.Load(appPath);
            ADD_FAILURE() << "loaded without " << tag;
        } catch (const NumberedError& error) {
            // Every one of the four missing elements is reported as ObjectNotSet.
            EXPECT_EQ(error.number(), error_number::ObjectNotSet);
        }
    }
}

TEST_F(SettingsFixture, PlacementReadsTwipsAndAMinimisedWindowKeepsItsRectangle) {
    auto& doc = loaded();
    // Placement values are in twips: the template's window is 10800 wide and its first column
    // 3600.
    WindowPlacement placement = ReadPlacement(doc.SetupElement);
    EXPECT_EQ(placement.WindowState, vbNormal);
    ASSERT_TRUE(placement.rect);
    EXPECT_EQ(placement.rect->Width, 10800);
    EXPECT_EQ(placement.columnWidths[0], 3600);

    placement.WindowState = vbMinimized;
    placement.rect.reset();
    placement.columnWidths = {1234.5, 900, 15};
    // Writing a minimised placement without a rectangle leaves the stored rectangle alone. Left
    // reads back as the template's 1200.
    WritePlacement(doc.SetupElement, placement);
    doc.Save();

    SettingsDocument again;
    again.Load(appPath);
    const auto windows = again.SetupElement->GetChildren("Windows");
    EXPECT_EQ(windows->GetAttribute("WindowState"), "1");
    EXPECT_EQ(windows->GetAttribute("Left"), "1200");
    const WindowPlacement reread = ReadPlacement(again.SetupElement);
    // A minimised window reads back with no rectangle, even though one is stored.
    EXPECT_FALSE(reread.rect);
    EXPECT_EQ(reread.columnWidths[0], 1234.5);
    // The column widths are stored as written, fractions included: 900 twips convert to 60 pixels,
    // 15 twips each.
    EXPECT_EQ(twipsToPixels(reread.columnWidths[1]), 60);
}

TEST_F(SettingsFixture, PlacementRefusesEmptyNumbersAndAMissingListView) {
    auto& doc = loaded();
    doc.SetupElement->GetChildren("Windows")->SetAttribute("Left", "");
    EXPECT_THROW(
        try { ReadPlacement(doc.SetupElement); } catch (const NumberedError& error) {
            EXPECT_EQ(error.number(), error_number::TypeMismatch);
            throw;
        },
        NumberedError);
    // Minimised, the rectangle is not read at all.
    doc.SetupElement->GetChildren("Windows")->SetAttribute("WindowState", "1");
    // Once the window is minimised, the empty Left is never read, so nothing throws.
    EXPECT_NO_THROW(ReadPlacement(doc.SetupElement));

    auto windows = doc.SetupElement->GetChildren("Windows");
    windows->RemoveChild(windows->GetChildren("ListView"));
    // Without ListView the column widths cannot be read, and the read throws.
    EXPECT_THROW(ReadPlacement(doc.SetupElement), NumberedError);
}

TEST_F(SettingsFixture, NewApplicationsTakeTheNextIdOnlyWhenAdded) {
    auto& doc = loaded();
    auto first = NewApplicationElement(doc.InitializeElement);
    // The id is MaxIndex + 1, and the journal folder becomes the log root plus the application's
    // id name. Assigning alone does not raise MaxIndex.
    EXPECT_EQ(AssignNewApplicationId(first, doc.ApplicationsElement, appPath + "Log/"), 1);
    EXPECT_EQ(childText(first, {"Jounal", "FileDir"}), appPath + "Log/TOLVARAPP0001");
    EXPECT_EQ(doc.ApplicationsElement->GetAttribute("MaxIndex"), "0");  // a cancelled dialog uses no Id

    // Only adding the application stores its index in MaxIndex.
    AddApplication(doc.ApplicationsElement, first, 1);
    setChildText(first, {"Basic", "Name"}, "受注");
    EXPECT_EQ(doc.ApplicationsElement->GetAttribute("MaxIndex"), "1");

    // The copy of application 1 comes without its name, and renaming does not touch the original,
    // so the copy is separate from its source.
    auto copy = CopyApplicationElement(doc.ApplicationsElement, 1);
    EXPECT_EQ(childText(copy, {"Basic", "Name"}), "");
    EXPECT_EQ(AssignNewApplicationId(copy, doc.ApplicationsElement, appPath + "Log/"), 2);
    EXPECT_EQ(childText(copy, {"Jounal", "FileDir"}), appPath + "Log/TOLVARAPP0002");
    EXPECT_EQ(childText(first, {"Basic", "Name"}), "受注");

    // Deleting the last application keeps MaxIndex, so Ids are never reused.
    doc.ApplicationsElement->RemoveChild(1);
    auto next = NewApplicationElement(doc.InitializeElement);
    EXPECT_EQ(AssignNewApplicationId(next, doc.ApplicationsElement, appPath + "Log/"), 2);

    doc.ApplicationsElement->RemoveAttribute("MaxIndex");
    // Removing the MaxIndex attribute does not bring a lower id back either.
    EXPECT_EQ(AssignNewApplicationId(next, doc.ApplicationsElement, appPath + "Log/"), 2);
}

TEST_F(SettingsFixture, RecipientsWithoutAnAddressAreDropped) {
    auto& doc = loaded();
    auto application = NewApplicationElement(doc.InitializeElement);
    const auto adminTemplate = doc.InitializeElement->GetChildren("Admin");
    const std::vector<Recipient> rows = {
        {"山田", "yamada@example.jp", {true, false, true}},
        {"名前だけ", "", {true, true, true}},
        {"", "ops@example.jp", {false, false, false}},
        {"", "", {false, false, false}},
    };
    // Rows without an address are dropped, whether or not they have a name. A row with an address
    // and no name is kept.
    WriteRecipients(application, adminTemplate, rows);
    const auto stored = ReadRecipients(application);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "山田");
    EXPECT_EQ(stored[0].sendMail, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(stored[1].address, "ops@example.jp");

    // A single empty recipient leaves the stored list empty.
    WriteRecipients(application, adminTemplate, {Recipient{}});
    EXPECT_TRUE(ReadRecipients(application).empty());
}

TEST(ConsoleNumbers, IntegersRoundHalfToEvenAndRefuseText) {
    // Text is trimmed and rounded half to even: 2.5 gives 2, 3.5 gives 4. Non-numbers, trailing
    // text, overflowing exponents and values too large for the result all throw.
    EXPECT_EQ(toInteger(" 12 "), 12);
    EXPECT_EQ(toInteger("2.5"), 2);
    EXPECT_EQ(toInteger("3.5"), 4);
    EXPECT_EQ(toInteger("-1"), -1);
    for (const char* bad : {"", "abc", "12x", "1e999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(toInteger(bad), NumberedError);
    }
    EXPECT_THROW(toInteger("3000000000"), NumberedError);
    // Whole numbers are written without a fraction; others keep it.
    EXPECT_EQ(singleText(1200), "1200");
    EXPECT_EQ(singleText(1234.5), "1234.5");
}

class ApplicationChecks : public ::testing::Test {
protected:
    bool validate(const AppEditInput& input) {
        shownField.reset();
        // The callback records which field the dialog should focus after the rejection message.
        return ValidateApplicationSettings(console.context, input, [this](AppEditField field) { shownField = field; });
    }

    tolvar::testing::TempDir dir;
    testing::TestContext console{dir.file("registry")};
    testing::RecordingMessageBox& box = console.messages;
    std::optional<AppEditField> shownField;
};

TEST_F(ApplicationChecks, NameIsOneToFiftyBytesInCodePage932) {
    struct Case {
        std::string name;
        bool valid;
    };
    std::string full25, full26;
    // Measured in code page 932, each kanji takes 2 bytes: 25 make 50 bytes and pass, 26 make 52
    // and fail. A half-width katakana is 1 byte.
    for (int i = 0; i < 25; ++i) full25 += "監";
    full26 = full25 + "視";
    const Case cases[] = {{std::string(50, 'a'), true}, {std::string(51, 'a'), false}, {full25, true},
                          {full26, false},              {"", false},                  {"ｱ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.shown.clear();
        // The flag in the middle decides whether the log folder is checked; it is off here, so
        // only the name matters.
        EXPECT_EQ(validate({c.name, false, ""}), c.valid);
        if (!c.valid) {
            ASSERT_EQ(box.shown.size(), 1u);
            EXPECT_EQ(box.shown[0].text, "ｱﾌﾟﾘｹｰｼｮﾝ名は50文字以内で必ず指定してください。");
            EXPECT_EQ(shownField, AppEditField::Name);
        } else {
            EXPECT_TRUE(box.shown.empty());
        }
    }
}

TEST_F(ApplicationChecks, LogFolderIsCheckedOnlyWhenFilesAreWritten) {
    EXPECT_TRUE(validate({"app", false, ""}));
    // With the flag off, even a folder that does not exist is accepted without a message.
    EXPECT_TRUE(validate({"app", false, dir.path().string() + "/missing"}));
    EXPECT_TRUE(box.shown.empty());

    // With the flag on, an empty folder is rejected and focus goes to the log directory field.
    EXPECT_FALSE(validate({"app", true, ""}));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "ﾛｸﾞﾌｧｲﾙ「保存ﾃﾞｨﾚｸﾄﾘ」が正しくありません。");
    EXPECT_EQ(shownField, AppEditField::LogDirectory);

    EXPECT_TRUE(validate({"app", true, dir.path().string()}));
}

TEST_F(ApplicationChecks, MissingLogFolderIsCreatedWithEveryLevelWhenTheUserAgrees) {
    const std::string nested = dir.path().string() + "/a/b/c";
    // Cancel at the creation question rejects the input and creates nothing.
    box.answers = {MsgResult::Cancel};
    EXPECT_FALSE(validate({"app", true, nested}));
    EXPECT_FALSE(fs::exists(nested));

    box.answers = {MsgResult::OK};
    // OK creates every missing level. box.shown is not cleared between the two runs, so index 1
    // holds the second run's question.
    EXPECT_TRUE(validate({"app", true, nested}));
    EXPECT_TRUE(fs::is_directory(nested));
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[1].text, "指定した「ﾛｸﾞ保存ﾃﾞｨﾚｸﾄﾘ」がありませんが、作成しますか?");
    EXPECT_EQ(box.shown[1].buttons, MsgButtons::OKCancel);

    // A file where a folder should go cannot become one.
    tolvar::testing::writeBytes(dir.path().string() + "/file", "x");
    box.shown.clear();
    box.answers = {MsgResult::OK};
    // Creation fails under a plain file. The second message after the question is a critical
    // error.
    EXPECT_FALSE(validate({"app", true, dir.path().string() + "/file/log"}));
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[1].text, "指定した「ﾛｸﾞ保存ﾃﾞｨﾚｸﾄﾘ」が正しく作成できませんでした。");
    EXPECT_EQ(box.shown[1].icon, MsgIcon::Critical);
}

TEST_F(SettingsFixture, NotificationKeepsItsValuesAndWritesTheIntervalWhereThereIsOne) {
    auto& doc = loaded();
    auto application = NewApplicationElement(doc.InitializeElement);
    auto calls = application->GetChildren("Calls");
    // The Calls children are taken by position: 3 is periodic and has an interval, 1 has none.
    auto periodic = calls->GetChildren(3);
    NotificationSettings notification = ReadNotification(periodic);
    EXPECT_EQ(notification.interval, 60);
    EXPECT_TRUE(notification.logEnabled);
    EXPECT_EQ(notification.maxLine, "50");

    notification.interval = 15;
    notification.subject = "件名";
    notification.logEnabled = false;
    notification.maxLine = "";
    WriteNotification(periodic, notification);
    // The interval goes into the first child of Options. Logging off is stored as "0", and the
    // empty line count is kept as given.
    EXPECT_EQ(periodic->GetChildren("Options")->GetChildren(1)->Text(), "15");
    EXPECT_EQ(childText(periodic, {"Log", "Enable"}), "0");
    EXPECT_EQ(childText(periodic, {"Log", "MaxLine"}), "");
    EXPECT_EQ(childText(periodic, {"MailSubject"}), "件名");

    auto noResponse = calls->GetChildren(1);
    EXPECT_NE(ReadNotification(noResponse).body.find("\r\n"), std::string::npos);  // mail text keeps CR LF
    WriteNotification(noResponse, ReadNotification(noResponse));
    // Where Options has no children, writing adds no interval element.
    EXPECT_EQ(noResponse->GetChildren("Options")->Length(), 0);
}

TEST(NotificationChecks, LineCountMustBeAPositiveNumberOnlyWhenLogLinesAreAppended) {
    struct Case {
        bool enabled;
        const char* count;
        bool accepted;
    };
    // The count must be digits with a positive value ("00" and "0" fail), but only while logging
    // is enabled. Disabled, anything passes.
    const Case cases[] = {{true, "50", true}, {true, "1", true},   {true, "0", false}, {true, "", false},
                          {true, "00", false}, {true, "x1", false}, {false, "", true}, {false, "0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(LogLineCountAccepted(c.enabled, c.count), c.accepted);
    }
}

TEST(MonitorMessages, AccessAndSessionAreCountedOncePerIdentifier) {
    clsProgStatus status;
    // A line needs at least two tab-separated fields, and fields past the second are ignored. The
    // totals count distinct identifiers, as text: two accesses, one session.
    EXPECT_TRUE(FeedMonitorMessage(status, "acc1\tsess1"));
    EXPECT_TRUE(FeedMonitorMessage(status, "acc2\tsess1\textra"));
    EXPECT_FALSE(FeedMonitorMessage(status, "acc3"));
    EXPECT_EQ(status.TotalAccess(), "2");
    EXPECT_EQ(status.TotalSession(), "1");
}

TEST(SingleInstance, ASecondHolderIsRefusedUntilTheFirstEnds) {
    tolvar::testing::TempDir dir;
    const std::string path = dir.path().string() + "/console.lock";
    {
        // The first lock is released when its scope ends, so a later holder succeeds.
        SingleInstanceLock first;
        ASSERT_TRUE(first.acquire(path));
        SingleInstanceLock second;
        EXPECT_FALSE(second.acquire(path));
    }
    SingleInstanceLock later;
    EXPECT_TRUE(later.acquire(path));

    SingleInstanceLock unopenable;
    // A lock file that cannot be created does not stop the console from starting: acquire returns
    // true.
    EXPECT_TRUE(unopenable.acquire(dir.path().string() + "/missing/console.lock"));
}

TEST(StartupMessage, CarriesNumberSourceAndDescription) {
    // The text is a fixed line, CR LF, then "number:source-description".
    EXPECT_EQ(startupErrorText(NumberedError(91, "TolvarConsole", "説明")),
              "システムエラーが発生しました。\r\n91:TolvarConsole-説明");
}

}  // namespace
}  // namespace tolvar::console
