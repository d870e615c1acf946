// SYSTEM201 through the typed model, byte for byte against files the console
// wrote with its element paths (tests/data).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/application_elements.h"
#include "settings/application_settings.h"
#include "settings/settings_values.h"
#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::settings {
namespace {

namespace fs = std::filesystem;
using tolvar::testing::readBytes;

// Resolves a name in the folder the build passes as SETTINGS_TEST_DATA; those files hold the
// expected bytes, so the tests only ever read them.
std::string dataFile(const std::string& name) { return std::string(SETTINGS_TEST_DATA) + "/" + name; }

// Each test gets a fresh, parsed temporary copy of the console's file, with the Applications
// element and the Initialize/Admin element that WriteApplication takes as its recipient template.
class SettingsFile : public ::testing::Test {
protected:
    // A working copy of the file the console wrote with two applications.
    void SetUp() override {
        // Copying first means SaveDoc overwrites the copy and the reference file stays intact for
        // byte comparison.
        fs::copy_file(dataFile("console_written.SYSTEM201"), file);
        document.ReadDoc(file, tolvar::xml::ByFile);
        applications = requireChild(document.Root(), "Applications");
        adminTemplate = requireChild(requireChild(document.Root(), "Initialize"), "Admin");
    }

    // Declaration order matters: file is initialised from dir, so dir must come first, and both
    // are ready before SetUp runs.
    tolvar::testing::TempDir dir;
    const std::string file = dir.file("SYSTEM201");
    tolvar::xml::TarnXmlDoc document;
    tolvar::xml::ElementRef applications;
    tolvar::xml::ElementRef adminTemplate;
};

// An unchanged read and write of every application must leave the saved file identical to the
// console's, so writing may not reorder, reformat or add anything.
TEST_F(SettingsFile, ReadAndWrittenBackIsTheSameFile) {
    for (const auto& application : applications->children()) {
        WriteApplication(application, ReadApplication(application), adminTemplate);
    }
    document.SaveDoc(tolvar::xml::ByFile);
    EXPECT_EQ(readBytes(file), readBytes(dataFile("console_written.SYSTEM201")));
}

TEST_F(SettingsFile, AnEditIsTheFileTheConsoleWroteForIt) {
    // The child numbered 1; the next line checks that its id is also 1, and notifyId pads it as
    // TOLVARAPP0001.
    const auto element = requireChild(applications, 1);
    ApplicationSettings app = ReadApplication(element);
    ASSERT_EQ(app.id, 1);
    EXPECT_EQ(app.notifyId(), "TOLVARAPP0001");
    EXPECT_EQ(app.name, "受注システム");
    EXPECT_EQ(app.batchPath, "/opt/tolvar/on-hang.sh");
    // Fields in order: the enabled flag, the content, the period and the journal folder.
    EXPECT_EQ(app.journal, (JournalOptions{true, JournalContent::All, JournalPeriod::Daily, "/var/log/tolvar/TOLVARAPP0001"}));
    EXPECT_EQ(app.notification(NotificationKind::NoResponse).subject, "[受注] 応答なし");
    EXPECT_EQ(app.notification(NotificationKind::NoResponse).body, "受注システムが応答しません。\r\n確認してください。");
    EXPECT_EQ(app.notification(NotificationKind::Periodic).interval, 60);
    // A recipient is a name, an address and three flags, one per kind in the order no-response,
    // after-restart, periodic, as the recipient test further down bears out.
    EXPECT_EQ(app.recipients, (std::vector<Recipient>{{"山田", "yamada@example.com", {true, true, false}}}));

    app.name = "受注システム (本番)";
    app.batchPath = "/opt/tolvar/hang two.sh";
    app.journal = {false, JournalContent::ErrorsOnly, JournalPeriod::Weekly, "/srv/log"};
    // Taken by reference, so the assignments below change the settings held in app.
    auto& afterRestart = app.notification(NotificationKind::AfterRestart);
    afterRestart.logEnabled = true;
    // maxLine is stored as text; appendedLogLines turns it into a count, as the bounds test shows.
    afterRestart.maxLine = "5";
    afterRestart.subject = "[受注] 再起動";
    afterRestart.body = "再起動しました。\r\n";
    // Reorders the list and adds a recipient with an empty address, so the expected file fixes how
    // both of these are written.
    app.recipients = {{"田中", "tanaka@example.com", {true, false, true}},
                      {"山田", "yamada@example.com", {true, true, false}},
                      {"x", "", {true, true, true}}};
    WriteApplication(element, app, adminTemplate);
    document.SaveDoc(tolvar::xml::ByFile);
    EXPECT_EQ(readBytes(file), readBytes(dataFile("console_edited.SYSTEM201")));
}

// ReadApplications returns full settings in element order; ListApplications yields only id and
// name, and both return the name decoded with its angle brackets.
TEST_F(SettingsFile, TheListReadsEveryApplicationInOrder) {
    const auto all = ReadApplications(applications);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].id, 2);
    EXPECT_EQ(all[1].notifyId(), "TOLVARAPP0002");
    EXPECT_EQ(all[1].name, "在庫 <管理>");
    EXPECT_EQ(all[1].journal.content, JournalContent::ErrorsOnly);
    EXPECT_EQ(all[1].journal.period, JournalPeriod::Monthly);
    EXPECT_EQ(all[1].notification(NotificationKind::Periodic).interval, 15);
    EXPECT_EQ(all[1].recipients.size(), 2u);
    EXPECT_TRUE(all[1].recipients[1].receives(NotificationKind::NoResponse));
    EXPECT_FALSE(all[1].recipients[1].receives(NotificationKind::AfterRestart));

    const auto entries = ListApplications(applications);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].id, 2);
    EXPECT_EQ(entries[1].name, "在庫 <管理>");
}

// WriteApplication rewrites only what it models: an added Note child and an unknown Owner
// attribute on Basic survive while the name changes.
TEST_F(SettingsFile, ElementsTheModelDoesNotKnowStay) {
    const auto element = requireChild(applications, 2);
    auto note = tolvar::xml::TarnXmlElement::Create();
    note->SetValue("<Note>手書きのメモ</Note>");
    element->AppendChild(note);
    requireChild(element, "Basic")->SetAttribute("Owner", "ops");

    ApplicationSettings app = ReadApplication(element);
    app.name = "在庫";
    WriteApplication(element, app, adminTemplate);
    EXPECT_EQ(childText(element, {"Note"}), "手書きのメモ");
    EXPECT_EQ(requireChild(element, "Basic")->GetAttribute("Owner"), "ops");
    EXPECT_EQ(childText(element, {"Basic", "Name"}), "在庫");
    // The Name under each Calls child keeps the file's text because the model never writes it.
    EXPECT_EQ(requireChild(requireChild(element, "Calls"), 1)->GetChildren("Name")->Text(), "無応答")
        << "the kinds' names are not the model's to write";
}

TEST_F(SettingsFile, WebhooksRoundTripAndFilesWithoutThemReadAsNone) {
    // The console's file has no webhook element, so every application reads an empty list.
    for (const auto& app : ReadApplications(applications)) EXPECT_TRUE(app.webhooks.empty()) << "an older file";

    // The ampersand, angle brackets and non-ASCII path check that URLs are escaped on write and
    // decoded on read.
    const std::vector<std::string> urls = {"https://hooks.example.com/services/T0/B0?token=a&b=<c>",
                                           "http://127.0.0.1:8080/受注"};
    const auto element = requireChild(applications, 2);
    ApplicationSettings app = ReadApplication(element);
    app.webhooks = urls;
    WriteApplication(element, app, adminTemplate);
    document.SaveDoc(tolvar::xml::ByFile);

    tolvar::xml::TarnXmlDoc reread;
    reread.ReadDoc(file, tolvar::xml::ByFile);
    const auto again = requireChild(reread.Root(), "Applications");
    // After saving and re-reading, the edited application equals the model that was written, and
    // application 1 is unchanged.
    EXPECT_EQ(ReadApplication(requireChild(again, 2)), app);
    EXPECT_EQ(ReadApplications(again)[0], ReadApplication(requireChild(applications, 1)));
    EXPECT_EQ(ListApplications(again)[1].name, "在庫 <管理>");
    // What an older console does with the element: copy it whole, write its
    // own values, and leave the rest.
    auto copy = DeepCopyElement(requireChild(again, 2));
    setChildText(copy, {"Basic", "Name"}, "在庫");
    WriteRecipients(copy, adminTemplate, ReadRecipients(copy));
    EXPECT_EQ(ReadWebhooks(copy), urls);

    // An empty list removes the element altogether, which is why the saved bytes match the
    // original file again.
    app.webhooks.clear();
    WriteApplication(element, app, adminTemplate);
    document.SaveDoc(tolvar::xml::ByFile);
    EXPECT_EQ(readBytes(file), readBytes(dataFile("console_written.SYSTEM201"))) << "no URLs, no element";
}

// The scheme is compared without case and a bracketed IPv6 host with a port passes; an empty host,
// a missing or other scheme, a space, a tab or a control character fails.
TEST(WebhookUrl, OnlyHttpAndHttpsWithAHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://hooks.slack.com/services/T/B/x", true}, {"HTTP://example.com", true},
        {"http://[::1]:8080/hook", true},                 {"ftp://example.com/", false},
        {"file:///etc/passwd", false},                    {"https://", false},
        {"http:///path", false},                          {"example.com/hook", false},
        {"https://exa mple.com", false},                  {"https://example.com/\tx", false},
        {"https://example.com/\x01", false},             {"", false},
    };
    for (const auto& [url, accepted] : cases) EXPECT_EQ(isWebhookUrl(url), accepted) << url;
}

// Reading throws NumberedError 91 when Jounal, Admins or Calls is absent, and 13 when
// FileSaveEnable holds text that is not a number.
TEST_F(SettingsFile, MissingElementsAndTextForNumbersAreNumberedErrors) {
    struct Case {
        const char* remove;  // a child of the application, or empty
        const char* journalValue;  // FileSaveEnable, or null
        long number;
    };
    const Case cases[] = {{"Jounal", nullptr, 91}, {"Admins", nullptr, 91}, {"Calls", nullptr, 91},
                          {"", "yes", 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remove);
        auto element = requireChild(applications, 1);
        auto copy = tolvar::xml::TarnXmlElement::Create();
        // Each case gets a fresh copy built from the element's markup, so a removal or edit in one
        // case does not carry into the next.
        copy->SetValue(element->value());
        // An empty name removes nothing.
        if (*c.remove) copy->RemoveChild(copy->GetChildren(c.remove));
        if (c.journalValue) setChildText(copy, {"Jounal", "FileSaveEnable"}, c.journalValue);
        try {
            ReadApplication(copy);
            ADD_FAILURE() << "read";
        } catch (const NumberedError& error) {
            EXPECT_EQ(error.number(), c.number);
        }
    }
    // Writing with a null template throws instead of writing the recipients.
    EXPECT_THROW(WriteApplication(requireChild(applications, 1), ApplicationSettings{}, nullptr), NumberedError)
        << "no template to copy recipients from";
}

TEST_F(SettingsFile, APeriodOutsideTheThreeReadsAsDailyAsTheConsoleSavesIt) {
    // Stored 0, 1 and 2 map to daily, weekly and monthly; any other number, including 3, 5 and -1,
    // reads as daily.
    const std::pair<const char*, JournalPeriod> cases[] = {{"0", JournalPeriod::Daily},  {"1", JournalPeriod::Weekly},
                                                           {"2", JournalPeriod::Monthly}, {"3", JournalPeriod::Daily},
                                                           {"5", JournalPeriod::Daily},  {"-1", JournalPeriod::Daily}};
    const auto element = requireChild(applications, 1);
    for (const auto& [stored, period] : cases) {
        // Each pass overwrites the period in the fixture's element, and ReadJournal reads only the
        // journal part.
        setChildText(element, {"Jounal", "SaveInterVal"}, stored);
        EXPECT_EQ(ReadJournal(element).period, period) << stored;
    }
}

TEST(NotificationValues, TheEngineTakesTheLogCountAndIntervalWithinBounds) {
    struct Case {
        bool logEnabled;
        const char* maxLine;
        std::int32_t interval;
        int lines, minutes;
    };
    // appendedLogLines is 0 when the log is off or maxLine is not a non-negative number ("abc",
    // "-3", ""), otherwise it is that number; reportMinutes clamps the interval into 1..60, so 0
    // and -5 give 1 and 61 gives 60.
    const Case cases[] = {
        {true, "20", 15, 20, 15}, {false, "20", 1, 0, 1},  {true, "abc", 0, 0, 1},
        {true, "-3", 61, 0, 60},  {true, "", -5, 0, 1},
    };
    for (const Case& c : cases) {
        NotificationSettings call;
        call.logEnabled = c.logEnabled;
        call.maxLine = c.maxLine;
        call.interval = c.interval;
        EXPECT_EQ(call.appendedLogLines(), c.lines) << c.maxLine;
        EXPECT_EQ(call.reportMinutes(), c.minutes) << c.interval;
    }
}

TEST(ApplicationRecipients, OnlyARecipientWithAnAddressCountsForAKind) {
    ApplicationSettings app;
    // The first recipient has the first two flags but no address, and the second has only the
    // after-restart flag, so only after-restart has a recipient.
    app.recipients = {{"no address", "", {true, true, false}}, {"甲", "a@example.com", {false, true, false}}};
    EXPECT_FALSE(app.hasRecipients(NotificationKind::NoResponse));
    EXPECT_TRUE(app.hasRecipients(NotificationKind::AfterRestart));
    EXPECT_FALSE(app.hasRecipients(NotificationKind::Periodic));
}

// The alerts beyond "Calls" keep only what differs from their defaults; the
// no-response and after-restart kinds keep taking the stored "Calls" texts.
TEST_F(SettingsFile, AlertTextsKeepOnlyWhatDiffersFromTheirDefaults) {
    const auto element = requireChild(applications, 1);
    ApplicationSettings app = ReadApplication(element);
    // The console's file has no alert texts, so they read as the default value.
    EXPECT_EQ(app.alertTexts, AlertTexts{}) << "a file from before them";
    EXPECT_EQ(app.alertText(AlertKind::NoResponse).subject, "[受注] 応答なし");
    EXPECT_EQ(app.alertText(AlertKind::RecoveredAfterRestart).subject, app.notification(NotificationKind::AfterRestart).subject);
    // A kind with nothing stored returns its default text.
    EXPECT_EQ(app.alertText(AlertKind::Recovered), defaultAlertText(AlertKind::Recovered));
    // Every kind gets a non-empty subject and body, whether from stored texts or from the
    // defaults.
    for (const AlertKind kind : kAlertKinds) {
        const AlertText text = app.alertText(kind);
        EXPECT_FALSE(text.subject.empty()) << alertCaption(kind);
        EXPECT_FALSE(text.body.empty()) << alertCaption(kind);
    }

    // The defaults of these three kinds borrow neither the no-response wording nor the restart
    // wording.
    for (const AlertKind kind : {AlertKind::Recovered, AlertKind::Summary, AlertKind::Acknowledged}) {
        const AlertText text = app.alertText(kind);
        EXPECT_EQ((text.subject + text.body).find("応答しません"), std::string::npos) << alertCaption(kind);
        EXPECT_EQ((text.subject + text.body).find("再起動しました"), std::string::npos) << alertCaption(kind);
    }

    // Repeat gets a custom text, while Summary is set to its own default, which is not stored;
    // after the re-read, stored holds one entry.
    app.alertTexts.set(AlertKind::Repeat, {"まだ", "続いています\r\n"});
    app.alertTexts.set(AlertKind::Summary, defaultAlertText(AlertKind::Summary));
    // Written as "0" under AlertTexts/NameInSubject, which the check below reads back.
    app.alertTexts.nameInSubject = false;
    WriteApplication(element, app, adminTemplate);
    document.SaveDoc(tolvar::xml::ByFile);
    tolvar::xml::TarnXmlDoc again;
    again.ReadDoc(file, tolvar::xml::ByFile);
    const auto reread = ReadApplication(requireChild(requireChild(again.Root(), "Applications"), 1));
    EXPECT_EQ(reread.alertTexts, app.alertTexts);
    EXPECT_EQ(reread.alertTexts.stored.size(), 1u) << "a default is not stored";
    EXPECT_EQ(reread.alertText(AlertKind::Repeat), (AlertText{"まだ", "続いています\r\n"}));
    EXPECT_EQ(childText(requireChild(requireChild(again.Root(), "Applications"), 1), {"AlertTexts", "NameInSubject"}), "0");

    // Back to the defaults: the file is the console's again.
    app.alertTexts = {};
    // With every alert text at its default, nothing of them is written, and the bytes match the
    // console's file again.
    WriteApplication(element, app, adminTemplate);
    document.SaveDoc(tolvar::xml::ByFile);
    EXPECT_EQ(readBytes(file), readBytes(dataFile("console_written.SYSTEM201")));
}

}  // namespace
}  // namespace tolvar::settings
