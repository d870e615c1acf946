// What the engine reads of its application and of the registry.
#include <gtest/gtest.h>

#include "monitor/core/engine_settings.h"
#include "monitor/core/engine_log.h"
#include "platform/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

// Builds one Call element; the three Calls of an application are read in order as NoResponse,
// AfterRestart and Periodic, Log/Enable switches appended lines on, MaxLine gives their count, and
// an <I> in Options gives the periodic report minutes.
std::string call(const char* subject, const char* enable, const char* maxLine, const char* options) {
    return std::string("<Call><Name>n</Name><MailSubject>") + subject + "</MailSubject><MailBody>本文</MailBody>" +
           "<Log><Enable>" + enable + "</Enable><MaxLine>" + maxLine + "</MaxLine></Log><Options>" + options +
           "</Options></Call>";
}

// Builds one Admin element whose three Call flags say, in the same order as the Calls, which
// notifications the address receives.
std::string admin(const char* address, const char* k1, const char* k2, const char* k3) {
    return std::string("<Admin><Name>名</Name><MailAddress>") + address + "</MailAddress><SendMail><Call>" + k1 +
           "</Call><Call>" + k2 + "</Call><Call>" + k3 + "</Call></SendMail></Admin>";
}

// Two applications: Id 3 sits before Id 12 so loading 12 must pick by Id rather than take the
// first; for 12, FileSaveEnable 1, FileSaveType 1 and SaveInterVal 2 read as enabled, errors only
// and monthly.
const std::string kSettings =
    "<?xml version=\"1.0\"?>\r\n<Tolvar><Setup/><Applications MaxIndex=\"12\">"
    "<Application Id=\"3\"><Basic><Name>other</Name><BatchPath></BatchPath></Basic>"
    "<Jounal><FileSaveEnable>0</FileSaveEnable><FileSaveType>0</FileSaveType><SaveInterVal>0</SaveInterVal>"
    "<FileDir>/x</FileDir></Jounal><Calls>" +
    call("a", "0", "1", "") + call("b", "0", "1", "") + call("c", "0", "1", "<I>5</I>") +
    "</Calls><Admins/></Application>"
    "<Application Id=\"12\"><Basic><Name>受注システム</Name><BatchPath>/opt/on hang.sh</BatchPath></Basic>"
    "<Jounal><FileSaveEnable>1</FileSaveEnable><FileSaveType>1</FileSaveType><SaveInterVal>2</SaveInterVal>"
    "<FileDir>/var/log/tolvar/TOLVARAPP0012/</FileDir></Jounal><Calls>" +
    call("無応答です", "1", "20", "") + call("再起動", "0", "50", "") + call("定時", "1", "abc", "<I>90</I>") +
    "</Calls><Admins>" + admin("first@example.com", "1", "0", "0") + admin("", "1", "1", "1") +
    admin("second@example.com", "0", "1", "1") + "</Admins></Application>"
    "</Applications><SystemDef/><Initialize/></Tolvar>\r\n";

TEST(EngineSettings, ReadsTheApplicationOfItsId) {
    tolvar::testing::TempDir dir;
    writeAnsiText(dir.file("SYSTEM201"), kSettings);
    const ApplicationSettings app = loadApplication(dir.file("SYSTEM201"), 12);
    // The notify id is the prefix with the Id padded to four digits: 12 gives TOLVARAPP0012.
    EXPECT_EQ(app.notifyId(), "TOLVARAPP0012");
    EXPECT_EQ(app.name, "受注システム");
    // A path containing a space is kept whole.
    EXPECT_EQ(app.batchPath, "/opt/on hang.sh");
    EXPECT_EQ(app.journal, (settings::JournalOptions{true, settings::JournalContent::ErrorsOnly,
                                                      settings::JournalPeriod::Monthly, "/var/log/tolvar/TOLVARAPP0012/"}));
    const settings::NotificationSettings& noResponse = app.notification(NotificationKind::NoResponse);
    EXPECT_EQ(noResponse.subject, "無応答です");
    EXPECT_EQ(noResponse.body, "本文");
    EXPECT_EQ(noResponse.appendedLogLines(), 20);
    EXPECT_EQ(app.notification(NotificationKind::AfterRestart).appendedLogLines(), 0) << "log lines off";
    // MaxLine "abc" is not a number, so the periodic mail gets no log lines even though Enable is
    // 1.
    EXPECT_EQ(app.notification(NotificationKind::Periodic).appendedLogLines(), 0) << "a count that is no number gives none";
    // <I>90</I> is capped at 60 minutes.
    EXPECT_EQ(app.notification(NotificationKind::Periodic).reportMinutes(), 60) << "at most an hour";
    // The second admin has an empty address and is dropped, so recipients[1] is the third admin,
    // whose NoResponse flag is 0.
    ASSERT_EQ(app.recipients.size(), 2u) << "a recipient without an address is none";
    EXPECT_TRUE(app.recipients[0].receives(NotificationKind::NoResponse));
    EXPECT_FALSE(app.recipients[1].receives(NotificationKind::NoResponse));
    // The third admin's last flag is 1, so Periodic has a recipient.
    EXPECT_TRUE(app.hasRecipients(NotificationKind::Periodic));
    // Application 3 asks for 5 minutes, under the cap, and gets them unchanged.
    EXPECT_EQ(loadApplication(dir.file("SYSTEM201"), 3).notification(NotificationKind::Periodic).reportMinutes(), 5);
}

TEST(EngineSettings, APeriodOutsideTheThreeWritesTheDailyJournal) {
    tolvar::testing::TempDir dir;
    for (const char* period : {"5", "-1"}) {
        std::string text = kSettings;
        // 16 is the length of "<SaveInterVal>2<", 14 + 1 + 1, so exactly the value and its closing
        // bracket are replaced.
        text.replace(text.find("<SaveInterVal>2<"), 16, std::string("<SaveInterVal>") + period + "<");
        writeAnsiText(dir.file("SYSTEM201"), text);
        const ApplicationSettings app = loadApplication(dir.file("SYSTEM201"), 12);
        // Both logs share the epoch as their clock, so their file names differ only by period.
        const auto epoch = [] { return std::chrono::system_clock::time_point{}; };
        EngineLog log(app.notifyId(), "1", epoch), daily(app.notifyId(), "1", epoch);
        log.configure(app.journal);
        // A period of 5 or -1 must name the same file as an explicitly daily journal in the same
        // folder.
        daily.configure({true, settings::JournalContent::ErrorsOnly, settings::JournalPeriod::Daily, app.journal.folder});
        EXPECT_EQ(log.currentFile(), daily.currentFile()) << period;
        EXPECT_TRUE(log.currentFile().ends_with(".log")) << log.currentFile();
    }
}

TEST(EngineSettings, SaysWhichFileAndWhatIsWrong) {
    tolvar::testing::TempDir dir;
    writeAnsiText(dir.file("SYSTEM201"), kSettings);
    // An Id missing from a readable file, and a file that does not exist; both errors must name
    // the file.
    const std::pair<std::string, std::int32_t> cases[] = {
        {dir.file("SYSTEM201"), 4}, {dir.file("missing"), 12}};
    for (const auto& [file, id] : cases) {
        try {
            loadApplication(file, id);
            ADD_FAILURE() << file << " " << id;
        } catch (const SettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
        }
    }
    // The missing-Id error also names the Id as "Id 4".
    try {
        loadApplication(dir.file("SYSTEM201"), 4);
    } catch (const SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find("Id 4"), std::string::npos) << error.what();
    }
    // An application with only an empty Basic lacks the journal and calls, and loading it throws
    // rather than filling defaults.
    writeAnsiText(dir.file("broken"), "<Tolvar><Applications><Application Id=\"4\"><Basic/></Application></Applications></Tolvar>");
    EXPECT_THROW(loadApplication(dir.file("broken"), 4), SettingsError) << "an application without its elements";
}

}  // namespace
}  // namespace tolvar::monitor
