// The notification dialog, the mail server dialog, the application dialog's
// webhooks and push token, and the about window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>

#include "console/core/clsProCommFun.h"
#include "console/core/mail_server.h"
#include "console/ui/cltSelMin.h"
#include "console/core/settings_model.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmAlertTexts.h"
#include "console/ui/frmDestinations.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"
#include "settings/push_tokens.h"
#include "settings/registry_names.h"
#include "tests/support/console_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/event_wait.h"

namespace tolvar::console::testing {
namespace {

// Each test gets the settings template loaded from appPath and an application element built from
// its Initialize part.
class NotificationDialog : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        settings.Load(appPath);
        application = NewApplicationElement(settings.InitializeElement);
    }
    // Returns the Calls child with the given index, the notification of that kind.
    tolvar::xml::ElementRef call(int kind) { return application->GetChildren("Calls")->GetChildren(kind); }

    SettingsDocument settings;
    tolvar::xml::ElementRef application;
};

TEST_F(NotificationDialog, PeriodicReportShowsItsIntervalAndWritesTheEdits) {
    frmMessage dialog(box);
    // Kind 3 is the periodic report: its title is shown and its interval selector is visible.
    dialog.SetData(ReadNotification(call(3)), 3);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "定時状態");
    auto* selector = child<cltSelMin>(&dialog, frmMessage::kIntervalSelector);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->Value(), 60);
    EXPECT_EQ(selector->Caption(), "通知間隔");
    saveShot(&dialog, "frmMessage");

    auto* count = child<QLineEdit>(&dialog, frmMessage::kLineCountBox);
    // A line count of "0" and an empty one are both refused; each leaves the dialog open and
    // SaveFlag false.
    for (const char* refused : {"0", ""}) {
        count->setText(refused);
        click(&dialog, frmMessage::kOkButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.SaveFlag());
    }
    // Two refusals give two messages, each with the critical icon.
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, "ログ内容を追加する場合、ログ行数は１行以上設定してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);

    count->setText("20");
    selector->setValue(15);
    // 61 is out of range, so the value stays at 15.
    selector->setValue(61);  // out of range: unchanged
    child<QLineEdit>(&dialog, frmMessage::kSubjectBox)->setText("新しい件名");
    child<QPlainTextEdit>(&dialog, frmMessage::kBodyBox)->setPlainText("一行目\n二行目");
    click(&dialog, frmMessage::kOkButton);
    EXPECT_TRUE(dialog.SaveFlag());
    EXPECT_FALSE(dialog.isVisible());
    // The dialog's settings are written back into the element, and the body's line break becomes
    // CR LF in the file.
    WriteNotification(call(3), dialog.Settings());
    EXPECT_EQ(childText(call(3), {"Log", "MaxLine"}), "20");
    EXPECT_EQ(childText(call(3), {"MailSubject"}), "新しい件名");
    EXPECT_EQ(childText(call(3), {"MailBody"}), "一行目\r\n二行目");
    // The interval is stored as the first Options child.
    EXPECT_EQ(childText(call(3), {"Options", 1}), "15");
}

TEST_F(NotificationDialog, KindsHideWhatTheyDoNotUseAndCancelKeepsTheElement) {
    {
        frmMessage dialog(box);
        // Kind 2 uses neither the log frame nor the interval.
        dialog.SetData(ReadNotification(call(2)), 2);
        dialog.show();
        EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kLogFrame)->isVisible());
        EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kIntervalSelector)->isVisible());
    }
    const NotificationSettings before = ReadNotification(call(1));
    frmMessage dialog(box);
    dialog.SetData(before, 1);
    dialog.show();
    EXPECT_TRUE(child<QWidget>(&dialog, frmMessage::kLogFrame)->isVisible());
    EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kIntervalSelector)->isVisible());
    // Unchecking the add-log box disables the line count.
    child<QCheckBox>(&dialog, frmMessage::kAddLogBox)->setChecked(false);
    EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kLineCountBox)->isEnabled());
    child<QLineEdit>(&dialog, frmMessage::kSubjectBox)->setText("changed");
    click(&dialog, frmMessage::kCancelButton);
    EXPECT_FALSE(dialog.SaveFlag());
    // Cancel gives back the settings exactly as they were passed in, without the changed subject.
    EXPECT_EQ(dialog.Settings(), before);
}

// The other alerts' texts, a kind at a time: edits kept across kinds, a
// default back at a press, and the subject's names switched off.
TEST_F(NotificationDialog, AlertTextsEditEachKindAndStoreOnlyWhatDiffers) {
    using settings::AlertKind;
    // With empty texts every kind shows its default.
    frmAlertTexts dialog(settings::AlertTexts{});
    dialog.show();
    auto* kinds = child<QComboBox>(&dialog, frmAlertTexts::kKindBox);
    auto* subject = child<QLineEdit>(&dialog, frmAlertTexts::kSubjectBox);
    auto* body = child<QPlainTextEdit>(&dialog, frmAlertTexts::kBodyBox);
    ASSERT_EQ(kinds->count(), 8) << "all but the two kept in Calls";
    EXPECT_EQ(kinds->itemText(0), "繰り返し");
    EXPECT_EQ(subject->text().toStdString(), settings::defaultAlertText(AlertKind::Repeat).subject);

    subject->setText("まだ応答しません");
    kinds->setCurrentIndex(2);  // 回復
    EXPECT_EQ(subject->text().toStdString(), settings::defaultAlertText(AlertKind::Recovered).subject);
    body->setPlainText("戻りました\n確認してください");
    kinds->setCurrentIndex(0);
    EXPECT_EQ(subject->text(), "まだ応答しません") << "the edit is kept while another kind is shown";
    kinds->setCurrentIndex(3);  // まとめ
    subject->setText("x");
    // The default button restores only the kind on show, replacing the "x" just typed with
    // Summary's default subject.
    click(&dialog, frmAlertTexts::kDefaultButton);
    EXPECT_EQ(subject->text().toStdString(), settings::defaultAlertText(AlertKind::Summary).subject);
    child<QCheckBox>(&dialog, frmAlertTexts::kNameInSubjectBox)->setChecked(false);
    click(&dialog, frmAlertTexts::kOkButton);

    ASSERT_TRUE(dialog.SaveFlag());
    const settings::AlertTexts& texts = dialog.Texts();
    EXPECT_FALSE(texts.nameInSubject);
    // Two kinds are stored, Repeat and Recovered, because they differ from their defaults; Summary
    // was reset to its default and is left out.
    EXPECT_EQ(texts.stored.size(), 2u);
    EXPECT_EQ(texts.text(AlertKind::Repeat).subject, "まだ応答しません");
    EXPECT_EQ(texts.text(AlertKind::Recovered).body, "戻りました\r\n確認してください") << "kept with CR LF as the other texts";

    // A cancelled dialog must give back the texts it was given, untouched by the "y" typed into
    // it.
    frmAlertTexts cancelled(texts);
    cancelled.show();
    child<QLineEdit>(&cancelled, frmAlertTexts::kSubjectBox)->setText("y");
    click(&cancelled, frmAlertTexts::kCancelButton);
    EXPECT_FALSE(cancelled.SaveFlag());
    EXPECT_EQ(cancelled.Texts(), texts);
}

// A row a destination with the kinds it takes; the test alert runs the
// program given (tolvar-notify) and shows what it said.
TEST_F(ConsoleFixture, DestinationsDialogEditsTheRowsAndShowsTheTestAlertsAnswers) {
    using settings::Destination;
    using settings::RouteKind;
    // The last field 0 gives the ntfy destination no kinds; give adds NoResponse alone.
    Destination ntfy{settings::DestinationFormat::Ntfy, "phones", "https://ntfy.example", "ops", "/etc/tolvar/ntfy", "",
                     "", 0};
    ntfy.give(RouteKind::NoResponse);
    Destination hook{settings::DestinationFormat::Template, "ticket", "https://t.example/new", "", "", "text/plain",
                     " {{id}} {{kind}} ", settings::kAllRouteKinds};
    const std::string program = appPath + "fake-notify";
    ::tolvar::testing::writeBytes(program, "#!/bin/sh\necho \"$@: HTTP 502\"\nexit 1\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The notify id and the program path go to the dialog, which passes them on to the test alert.
    frmDestinations dialog({ntfy, hook}, "TOLVARAPP0001", program, box);
    dialog.show();
    auto* table = child<QTableWidget>(&dialog, frmDestinations::kTable);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, frmDestinations::Url)->text(), "https://ntfy.example");
    // Row 0 shows NoResponse checked in the first kind column and the kind two columns on
    // unchecked.
    EXPECT_EQ(table->item(0, frmDestinations::FirstKind)->checkState(), Qt::Checked);
    EXPECT_EQ(table->item(0, frmDestinations::FirstKind + 2)->checkState(), Qt::Unchecked);
    table->item(0, frmDestinations::FirstKind + 2)->setCheckState(Qt::Checked);  // 回復
    // Add appends a third row, whose format is chosen through the combo box in its Format cell.
    click(&dialog, frmDestinations::kAddButton);
    ASSERT_EQ(table->rowCount(), 3);
    qobject_cast<QComboBox*>(table->cellWidget(2, frmDestinations::Format))->setCurrentText("alertmanager");
    table->item(2, frmDestinations::Url)->setText(" http://127.0.0.1:9093 ");

    click(&dialog, frmDestinations::kTestButton);
    // The test alert's answer is awaited for up to 60000 ms, as the program runs outside the
    // dialog.
    ASSERT_TRUE(::tolvar::testing::waitUntil([&] { return !box.shown.empty(); }, 60000));
    // The echoed arguments show that the test alert calls the program with "test-alert" and the
    // notify id; for this run the reply is shown with the exclamation icon.
    EXPECT_EQ(box.shown[0].text, "ﾃｽﾄ通知の結果:\r\ntest-alert TOLVARAPP0001: HTTP 502\n");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);

    click(&dialog, frmDestinations::kOkButton);
    ASSERT_TRUE(dialog.SaveFlag());
    const auto& saved = dialog.Destinations();
    ASSERT_EQ(saved.size(), 3u);
    // The ntfy destination gains Recovered to match the cell checked above.
    ntfy.give(RouteKind::Recovered);
    EXPECT_EQ(saved[0], ntfy);
    EXPECT_EQ(saved[1], hook) << "the template keeps its spaces and its content type";
    EXPECT_EQ(saved[2].format, settings::DestinationFormat::Alertmanager);
    // The URL typed with spaces around it is saved trimmed, and the added row takes all kinds.
    EXPECT_EQ(saved[2].url, "http://127.0.0.1:9093");
    EXPECT_EQ(saved[2].kinds, settings::kAllRouteKinds);
}

TEST_F(ConsoleFixture, MailServerDialogChecksInOrderAndStoresTheTexts) {
    frmSystem dialog(console.context, settingsFile());
    dialog.show();
    auto* server = child<QLineEdit>(&dialog, frmSystem::kServerBox);
    auto* sender = child<QLineEdit>(&dialog, frmSystem::kSenderBox);
    auto* port = child<QLineEdit>(&dialog, frmSystem::kPortBox);
    // The port box starts at 25.
    EXPECT_EQ(port->text(), "25");
    EXPECT_EQ(dialog.windowTitle(), "ﾒｰﾙｻｰﾊﾞｰ設定");

    struct Case {
        QString server, port, sender;
        std::string message;
    };
    // Each case fails one check: empty server, a server over 100 characters, empty port, a sender
    // without @, and a sender with non-ASCII characters.
    const Case cases[] = {
        {"", "25", "a@b", "SMTPｻｰﾊﾞｰIPを入力してください。"},
        {QString(101, 'h'), "25", "a@b", "SMTPｻｰﾊﾞｰIPには100文字以内入力してください。"},
        {"mail.example.jp", "", "a@b", "SMTPﾎﾟｰﾄ番号を入力してください。"},
        {"mail.example.jp", "25", "admin.example.jp", "ﾒｰﾙｱﾄﾞﾚｽの入力文字が正しくありません。"},
        {"mail.example.jp", "25", "管理@example.jp", "ﾒｰﾙｱﾄﾞﾚｽの入力文字が正しくありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Messages are cleared for each case so that exactly one is counted per refusal.
        box.shown.clear();
        server->setText(c.server);
        port->setText(c.port);
        sender->setText(c.sender);
        click(&dialog, frmSystem::kOkButton);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.message);
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(dialog.isVisible());
    }
    // After every refusal nothing has been stored.
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), "");

    server->setText(" 127.0.0.1");
    port->setText("2525");
    sender->setText("admin@example.jp");
    click(&dialog, frmSystem::kOkButton);
    EXPECT_FALSE(dialog.isVisible());
    // The server is stored as typed, its leading space included.
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), " 127.0.0.1");
    EXPECT_EQ(clsProCommFun(console.registry).SmtpPort(), "2525");
    EXPECT_EQ(clsProCommFun(console.registry).AdminMail(), "admin@example.jp");

    frmSystem cancelled(console.context, settingsFile());
    child<QLineEdit>(&cancelled, frmSystem::kPortBox)->setText("99");
    // Cancel writes nothing, so the stored port remains 2525.
    click(&cancelled, frmSystem::kCancelButton);
    EXPECT_EQ(clsProCommFun(console.registry).SmtpPort(), "2525");
}

TEST_F(ConsoleFixture, MailServerDialogKeepsEncryptionAndLoginButNeverThePassword) {
    clsRegist regist(console.registry);
    // The stored value is written in capitals to show that loading matches it in any case.
    regist.SetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue, "STARTTLS", REG_SZ);
    {
        frmSystem dialog(console.context, settingsFile());
        EXPECT_EQ(child<QComboBox>(&dialog, frmSystem::kTlsBox)->currentText(), "STARTTLS") << "any case";
    }
    // An empty value loads as なし.
    regist.SetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue, "", REG_SZ);
    frmSystem dialog(console.context, settingsFile());
    dialog.show();
    auto* tls = child<QComboBox>(&dialog, frmSystem::kTlsBox);
    auto* user = child<QLineEdit>(&dialog, frmSystem::kUserBox);
    auto* caFile = child<QLineEdit>(&dialog, frmSystem::kCaFileBox);
    auto* passwordFile = child<QLineEdit>(&dialog, frmSystem::kPasswordFileBox);
    EXPECT_EQ(tls->currentText(), "なし") << "none when missing";
    EXPECT_EQ(QStringList({tls->itemText(0), tls->itemText(1), tls->itemText(2)}),
              QStringList({"なし", "STARTTLS", "最初から TLS"}));
    child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
    child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");

    // openChoice is the path the file chooser returns; an empty one stands for a cancelled choice.
    console.files.openChoice = "/etc/tolvar/smtp-password";
    click(&dialog, frmSystem::kPasswordFileButton);
    EXPECT_EQ(passwordFile->text(), "/etc/tolvar/smtp-password");
    console.files.openChoice = "";
    click(&dialog, frmSystem::kCaFileButton);
    EXPECT_EQ(caFile->text(), "") << "a cancelled choice changes nothing";

    caFile->setText("certs/ca.pem");
    click(&dialog, frmSystem::kOkButton);
    ASSERT_EQ(box.shown.size(), 1u);
    // A relative CA file is refused before anything is stored.
    EXPECT_EQ(box.shown[0].text, "CAﾌｧｲﾙは / で始まる絶対ﾊﾟｽで指定してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), "") << "nothing stored";

    // Index 2 is TLS from the start, written to the registry as "implicit".
    tls->setCurrentIndex(2);
    user->setText("tolvar@example.jp");
    caFile->setText("/etc/ssl/certs/mail-ca.pem");
    saveShot(&dialog, "frmSystem");
    click(&dialog, frmSystem::kOkButton);
    EXPECT_FALSE(dialog.isVisible());
    const settings::MailServer saved = ReadMailServer(console.registry);
    EXPECT_EQ(saved.tls, mail::TlsMode::Implicit);
    EXPECT_EQ(saved.user, "tolvar@example.jp");
    EXPECT_EQ(saved.caFile, "/etc/ssl/certs/mail-ca.pem");
    // Only the path of the password file is stored, never a password.
    EXPECT_EQ(saved.passwordFile, "/etc/tolvar/smtp-password");
    EXPECT_EQ(regist.GetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue), "implicit");
    const auto values = regist.GetRegKeyList(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->size(), 7u) << "the three of before and the four new ones, no password";
}

// The console shows the mode the engines send with, and a text that names
// none as what it is: saving the other values leaves it as written, for the
// engines (which send no mail with it) and the administrator to see alike.
TEST_F(ConsoleFixture, MailServerDialogShowsTheEnginesModeAndKeepsATextThatNamesNone) {
    clsRegist regist(console.registry);
    const struct {
        const char* stored;
        int shown;  // -1: none of the modes
    } cases[] = {{"", 0}, {"none", 0}, {"StartTLS", 1}, {"IMPLICIT", 2}, {"ssl", -1}, {"tls", -1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored);
        regist.SetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue, test.stored, REG_SZ);
        // The engines' reader takes the same registry, so the dialog and the engines must agree on
        // every case.
        const auto engines = settings::readMailServer(console.registry.localMachine()).tls;
        frmSystem dialog(console.context, settingsFile());
        auto* tls = child<QComboBox>(&dialog, frmSystem::kTlsBox);
        EXPECT_EQ(tls->currentIndex(), test.shown);
        EXPECT_EQ(engines ? static_cast<int>(*engines) : -1, test.shown) << "the engines read the same";
        if (test.shown < 0) {
            // For a value that names no mode, the placeholder shows the stored text.
            EXPECT_EQ(tls->placeholderText(), QString("使えない値「%1」").arg(test.stored));
        }
    }

    // The loop leaves "tls" stored, the last case.
    frmSystem dialog(console.context, settingsFile());
    dialog.show();
    child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
    child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
    click(&dialog, frmSystem::kOkButton);
    EXPECT_FALSE(dialog.isVisible());
    // Saving the other fields without touching the mode leaves "tls" as written.
    EXPECT_EQ(regist.GetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue), "tls") << "not rewritten";
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), "mail.example.jp");

    frmSystem chosen(console.context, settingsFile());
    chosen.show();
    child<QComboBox>(&chosen, frmSystem::kTlsBox)->setCurrentIndex(1);
    click(&chosen, frmSystem::kOkButton);
    // Choosing STARTTLS writes it in lower case.
    EXPECT_EQ(regist.GetReg(HKEY_LOCAL_MACHINE, clsProCommFun::kDefaultRegKey, kSmtpTlsValue), "starttls");
}

// The restart command is checked as the engine checks it: one it could not
// run is saved only when the administrator says so (the engine's account
// may have rights the console's has not); an empty one means no restart.
TEST_F(ConsoleFixture, MailServerDialogChecksTheRestartCommand) {
    Registry& machine = console.registry.localMachine();
    // Returns the stored restart command, or nullopt when none is stored.
    auto stored = [&] { return machine.getString(kRegKey, kRestartCommandValue); };
    struct Case {
        const char* command;
        std::vector<MsgResult> answers;  // to the question, when asked
        std::string question;            // its beginning; empty: none asked
        std::optional<std::string> stored;
    };
    // An unrunnable command asks a Yes/No question: No keeps the dialog open and stores nothing,
    // Yes stores it as typed. A runnable one, quoted, is stored without asking. A blank one saves
    // with no question and stores nothing.
    const Case cases[] = {
        {"/no/such/restart now", {MsgResult::No}, "再起動ｺﾏﾝﾄﾞを確認してください: 実行できません: /no/such/restart", std::nullopt},
        {"/no/such/restart now", {MsgResult::Yes}, "再起動ｺﾏﾝﾄﾞを確認してください: 実行できません: /no/such/restart",
         "/no/such/restart now"},
        {"\"/bin/true\" --quiet", {}, "", "\"/bin/true\" --quiet"},
        {"  ", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        box.shown.clear();
        box.answers = c.answers;
        frmSystem dialog(console.context, settingsFile());
        dialog.show();
        child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
        child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
        child<QLineEdit>(&dialog, frmSystem::kRestartCommandBox)->setText(c.command);
        click(&dialog, frmSystem::kOkButton);
        // A case saves when it stores a value or when the command is blank.
        const bool saved = c.stored.has_value() || std::string(c.command).find_first_not_of(' ') == std::string::npos;
        if (saved) {
            // Each outcome is waited for for up to 20000 ms: the dialog closing on a save, or the
            // question showing on a refusal.
            EXPECT_TRUE(waitUntil([&] { return !dialog.isVisible(); }, 20000));
        } else {
            EXPECT_TRUE(waitUntil([&] { return !box.shown.empty(); }, 20000));
            EXPECT_TRUE(dialog.isVisible());
        }
        if (c.question.empty()) {
            EXPECT_TRUE(box.shown.empty());
        } else {
            ASSERT_EQ(box.shown.size(), 1u);
            // rfind with a position of 0 tests that the message begins with the expected question.
            EXPECT_EQ(box.shown[0].text.rfind(c.question, 0), 0u) << box.shown[0].text;
            EXPECT_EQ(box.shown[0].buttons, MsgButtons::YesNo);
        }
        EXPECT_EQ(stored(), c.stored);
        if (c.stored) {
            // A fresh dialog must show the stored command again.
            frmSystem again(console.context, settingsFile());
            EXPECT_EQ(child<QLineEdit>(&again, frmSystem::kRestartCommandBox)->text(), QString::fromStdString(*c.stored));
        }
    }
}

TEST_F(ConsoleFixture, MailServerDialogStaysOpenWhenTheSettingsCannotBeStored) {
    // Its registry lies below a plain file, where no store can be made.
    ::tolvar::testing::writeBytes(appPath + "plain", "x");
    RegistryRoots unusable(appPath + "plain/registry");
    // Only the registry roots differ from the console's own context; the services, box, dialogs,
    // clock and places are shared.
    ConsoleContext broken{unusable,      console.services, box, console.folders, console.files, console.clock,
                          console.context.places};
    frmSystem dialog(broken, settingsFile());
    dialog.show();
    child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
    child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
    click(&dialog, frmSystem::kOkButton);

    ASSERT_EQ(box.shown.size(), 1u);
    // The failure is shown as a critical system error, and the dialog stays open.
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ConsoleFixture, ApplicationDialogTakesOneWebhookUrlALineAndRefusesOthers) {
    SettingsDocument settings;
    settings.Load(appPath);
    auto application = NewApplicationElement(settings.InitializeElement);
    // The application gets an id and a log folder under appPath's Log folder before the two
    // webhooks are written.
    AssignNewApplicationId(application, settings.ApplicationsElement, appPath + "Log/");
    WriteWebhooks(application, {"https://hooks.example.com/services/T0/B0/x", "http://127.0.0.1:8080/hook"});
    frmAppEdit dialog(console.context, settings);
    dialog.SetData(application, false);
    dialog.show();
    auto* tabs = child<QTabWidget>(&dialog, frmAppEdit::kTabs);
    auto* urls = child<QPlainTextEdit>(&dialog, frmAppEdit::kWebhookBox);
    // The stored webhooks are shown one URL a line.
    EXPECT_EQ(urls->toPlainText(), "https://hooks.example.com/services/T0/B0/x\nhttp://127.0.0.1:8080/hook");
    child<QLineEdit>(&dialog, frmAppEdit::kNameBox)->setText("受注");
    child<QCheckBox>(&dialog, frmAppEdit::kSaveLogBox)->setChecked(false);

    // The blank line is skipped; the ftp URL is refused, with the message naming it trimmed.
    urls->setPlainText("https://hooks.example.com/a\n\n  ftp://example.com/hook  \n");
    click(&dialog, frmAppEdit::kSaveButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Webhook の URL「ftp://example.com/hook」が正しくありません。\r\n"
                                 "http:// または https:// で始まる URL を指定してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
    // The refusal switches to tab 1, where the webhook box is, and writes nothing.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(dialog.SaveFlag());
    EXPECT_EQ(ReadWebhooks(application).size(), 2u) << "nothing written";

    // A query string, a bracketed IPv6 host and a non-ASCII path are accepted; spaces are trimmed
    // and blank lines dropped.
    urls->setPlainText(" https://hooks.example.com/a?x=1&y=2 \n\nhttp://[::1]:8080/受注\n");
    saveShot(&dialog, "frmAppEdit_webhooks");
    click(&dialog, frmAppEdit::kSaveButton);
    EXPECT_TRUE(dialog.SaveFlag());
    EXPECT_EQ(ReadWebhooks(application),
              (std::vector<std::string>{"https://hooks.example.com/a?x=1&y=2", "http://[::1]:8080/受注"}));
}

// None until asked; a second one replaces the first only when the question is answered yes.
TEST_F(ConsoleFixture, ApplicationDialogMakesThePushTokenAndAsksBeforeReplacingIt) {
    SettingsDocument settings;
    settings.Load(appPath);
    auto application = NewApplicationElement(settings.InitializeElement);
    AssignNewApplicationId(application, settings.ApplicationsElement, appPath + "Log/");
    // The token store is keyed by the application's notify id.
    const std::string id = ReadApplication(application).notifyId();
    const auto store = console.context.places.machineStore;
    frmAppEdit dialog(console.context, settings);
    dialog.SetData(application, true);
    dialog.show();
    auto* path = child<QLineEdit>(&dialog, frmAppEdit::kPushPathBox);
    // The push path box is read-only: the path changes only through the button.
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_EQ(path->text(), "");
    EXPECT_FALSE(settings::pushTokenOf(store, id)) << "a new application gets none by itself";

    click(&dialog, frmAppEdit::kMakePushTokenButton);
    EXPECT_TRUE(box.shown.empty()) << "nothing to replace";
    const auto first = settings::pushTokenOf(store, id);
    ASSERT_TRUE(first);
    // The path shown is "/push/" followed by the token.
    EXPECT_EQ(path->text().toStdString(), "/push/" + *first);

    // No to the replacement question keeps the first token and the path.
    box.answers = {MsgResult::No};
    click(&dialog, frmAppEdit::kMakePushTokenButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(settings::pushTokenOf(store, id), first) << "kept";
    EXPECT_EQ(path->text().toStdString(), "/push/" + *first);

    box.answers = {MsgResult::Yes};
    click(&dialog, frmAppEdit::kMakePushTokenButton);
    const auto second = settings::pushTokenOf(store, id);
    ASSERT_TRUE(second);
    // Yes makes a new token, different from the first, and the path follows it.
    EXPECT_NE(second, first);
    EXPECT_EQ(path->text().toStdString(), "/push/" + *second);
    saveShot(&dialog, "frmAppEdit_push");

    frmAppEdit again(console.context, settings);
    // A new dialog for the same application shows the stored path.
    again.SetData(application, false);
    EXPECT_EQ(child<QLineEdit>(&again, frmAppEdit::kPushPathBox)->text().toStdString(), "/push/" + *second);
}

TEST(SplashWindow, ShowsTitleAndVersionAndClosesOnlyAsTheAboutWindow) {
    frmSplash splash;
    splash.show();
    EXPECT_EQ(child<QLabel>(&splash, frmSplash::kProductName)->text(), "トルバーモニター");
    EXPECT_TRUE(child<QLabel>(&splash, frmSplash::kVersion)->text().startsWith("Version "));
    EXPECT_TRUE(child<QLabel>(&splash, frmSplash::kCredits)->text().contains("TarnXml102"));
    // At first the close button is hidden: it appears only when the splash serves as the about
    // window.
    EXPECT_FALSE(child<QWidget>(&splash, frmSplash::kCloseButton)->isVisible());

    // The picture slides up until its bottom edge sits on the frame's.
    auto* picture = child<QWidget>(&splash, frmSplash::kPicture);
    auto* frame = child<QWidget>(&splash, frmSplash::kPictureFrame);
    int steps = 0;
    while (splash.Timer1_Timer()) ++steps;
    EXPECT_GT(steps, 1);
    // geometry().bottom() is the last pixel row, so adding 1 gives the picture's bottom edge.
    EXPECT_EQ(picture->geometry().bottom() + 1, frame->height() - 2);

    // With the flag set, showing again makes the close button visible, and clicking it hides the
    // window.
    splash.setCloseButtonFlag(true);
    splash.show();
    EXPECT_TRUE(child<QWidget>(&splash, frmSplash::kCloseButton)->isVisible());
    saveShot(&splash, "frmSplash");
    click(&splash, frmSplash::kCloseButton);
    EXPECT_FALSE(splash.isVisible());
}

}  // namespace
}  // namespace tolvar::console::testing
