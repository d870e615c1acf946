// The application commands of the main window and the settings dialog they open.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdlib>
#include <optional>

#include "console/core/clsProCommFun.h"
#include "channel/mqtt/remote_servers.h"
#include "console/core/mSHBF.h"
#include "console/core/settings_model.h"
#include "tests/support/console_fixture.h"
#include "platform/ansi_text.h"
#include "services/service_manager.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;

// The settings file is parsed again from disk on each call, so assertions see what the console
// wrote and not what it holds in memory.
tolvar::xml::ElementRef applicationsIn(const std::string& file) {
    tolvar::xml::TarnXmlDoc doc;
    doc.ReadDoc(file, tolvar::xml::ByFile);
    return doc.Root()->GetChildren("Applications");
}

// Returns the message texts in the order the recording box showed them, for comparison as a whole.
std::vector<std::string> texts(const RecordingMessageBox& box) {
    std::vector<std::string> all;
    for (const auto& shown : box.shown) all.push_back(shown.text);
    return all;
}

// The questions that can follow a save. Which of them appear, and in what order, depends on
// whether the application is running, as the expected lists in the tests below show.
const std::string kStartQuestion = "監視を開始しますか？";
const std::string kMailQuestion = "通知機能を使用するには、[その他]->[ﾒｰﾙｻｰﾊﾞ設定]を行ってください。\r\n設定をしますか?";
const std::string kWizardQuestion =
    "ｱﾌﾟﾘｹｰｼｮﾝの監視を行うにはｿｰｽｺｰﾄﾞの追加が必要です｡\r\nｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞを起動しますか？";
const std::string kNameMessage = "ｱﾌﾟﾘｹｰｼｮﾝ名は50文字以内で必ず指定してください。";

// The new-application dialog is followed from its first tab to the file on disk, then to the list
// and the toolbar.
TEST_F(ConsoleFixture, NewApplicationFromTheWizardToTheSavedFile) {
    const std::string logFolder = appPath + "logs/app/one";
    // This is registered before start(): with an empty settings file, starting the console opens
    // the new-application dialog by itself.
    auto wizard = whenModal("frmAppEdit", [&](QWidget* dialog) {
        auto* tabs = child<QTabWidget>(dialog, frmAppEdit::kTabs);
        auto* name = child<QLineEdit>(dialog, frmAppEdit::kNameBox);
        auto* next = child<QAbstractButton>(dialog, frmAppEdit::kNextButton);
        auto* back = child<QAbstractButton>(dialog, frmAppEdit::kBackButton);
        // The name and the notify id both default to the id generated for application 1, and the
        // log folder defaults to that id under appPath's Log folder.
        EXPECT_EQ(name->text(), "TOLVARAPP0001");
        EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kNotifyIdBox)->text(), "TOLVARAPP0001");
        EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kLogFolderBox)->text(), QString::fromStdString(appPath + "Log/TOLVARAPP0001"));
        // In the wizard the save button is hidden: the user moves forward with Next, and on the
        // last tab Next finishes.
        EXPECT_FALSE(child<QWidget>(dialog, frmAppEdit::kSaveButton)->isVisibleTo(dialog));
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_FALSE(back->isEnabled());
        saveShot(dialog, "frmAppEdit_tab0");

        next->click();
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_EQ(next->text(), "次へ");
        EXPECT_TRUE(back->isEnabled());
        auto* grid = child<QTableWidget>(dialog, frmAppEdit::kRecipients);
        EXPECT_EQ(grid->rowCount(), 1);
        grid->item(0, 1)->setText("admin@example.jp");  // an edit of the last row keeps an empty row below
        EXPECT_EQ(grid->rowCount(), 2);
        // A name alone also counts as an edit of the last row and adds another empty row. Only the
        // row with an address reaches the file, since one admin is expected below.
        grid->item(1, 0)->setText("名前だけ");
        EXPECT_EQ(grid->rowCount(), 3);
        saveShot(dialog, "frmAppEdit_tab1");

        next->click();
        EXPECT_EQ(tabs->currentIndex(), 2);
        // On the last tab the Next button reads 完了 and finishes the wizard instead of moving on.
        EXPECT_EQ(next->text(), "完了");
        child<QLineEdit>(dialog, frmAppEdit::kLogFolderBox)->setText(QString::fromStdString(logFolder));
        saveShot(dialog, "frmAppEdit_tab2");

        // Names that are too long in code page 932 send the user back to the first tab.
        for (const QString& refused : {QString(51, 'a'), QString(26, QChar(0x76E3)), QString()}) {
            // 51 ASCII letters are one over the limit of 50; 26 copies of that kanji take two
            // bytes each in code page 932, which is 52; an empty name is refused too.
            name->setText(refused);
            next->click();
            EXPECT_EQ(tabs->currentIndex(), 0);
            // The loop goes back to the last tab so that the next click finishes again rather than
            // moving on.
            tabs->setCurrentIndex(2);
        }
        name->setText("受注システム");
        next->click();
    });
    // Three name messages, the folder question, then the three questions after saving.
    box.answers = {MsgResult::OK, MsgResult::OK, MsgResult::OK, MsgResult::OK,
                   MsgResult::No, MsgResult::No, MsgResult::No};
    ASSERT_TRUE(start());
    // start() can return while the wizard is still open, so the test waits until the lambda has
    // run and no modal window remains.
    ASSERT_TRUE(waitUntil([&] { return *wizard && !QApplication::activeModalWidget(); }));

    EXPECT_EQ(texts(box), (std::vector<std::string>{kNameMessage, kNameMessage, kNameMessage,
                                                    "指定した「ﾛｸﾞ保存ﾃﾞｨﾚｸﾄﾘ」がありませんが、作成しますか?",
                                                    kStartQuestion, kMailQuestion, kWizardQuestion}));
    // The OK given to the folder question must have made the log folder.
    EXPECT_TRUE(fs::is_directory(logFolder));

    auto applications = applicationsIn(settingsFile());
    // MaxIndex is the highest id handed out, 1 after the first application.
    EXPECT_EQ(applications->GetAttribute("MaxIndex"), "1");
    ASSERT_EQ(applications->Length(), 1);
    auto saved = applications->GetChildren(1);
    EXPECT_EQ(saved->GetAttribute("Id"), "1");
    EXPECT_EQ(childText(saved, {"Basic", "Name"}), "受注システム");
    // The path uses the element names exactly as the file spells them, "Jounal" included.
    EXPECT_EQ(childText(saved, {"Jounal", "FileDir"}), logFolder);
    ASSERT_EQ(saved->GetChildren("Admins")->Length(), 1);
    EXPECT_EQ(childText(saved, {"Admins", 1, "MailAddress"}), "admin@example.jp");

    ASSERT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "受注システム");
    // Copy becomes enabled once the list has a row.
    EXPECT_TRUE(child<QAction>(&main(), "Toolbar1_copy")->isEnabled());
}

TEST_F(ConsoleFixture, CancelledWizardAddsNothingAndUsesNoId) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    auto wizard = whenModal("frmAppEdit", [](QWidget* dialog) { click(dialog, frmAppEdit::kCancelButton); });
    child<QAction>(&main(), "mnuFileNew")->trigger();
    EXPECT_TRUE(*wizard);
    EXPECT_TRUE(box.shown.empty());
    // MaxIndex stays at 1, so a cancelled wizard uses up no id.
    EXPECT_EQ(applicationsIn(settingsFile())->GetAttribute("MaxIndex"), "1");
    EXPECT_EQ(list()->model()->rowCount(), 1);
}

TEST_F(ConsoleFixture, CopyGetsANewIdAndLogFolderAndIsNamedAfterItsMonitorId) {
    writeSettingsWith({"受注"});
    ASSERT_TRUE(start());
    auto wizard = whenModal("frmAppEdit", [&](QWidget* dialog) {
        // A copy gets id 2 and is named after its notify id, not after the application it was
        // copied from.
        EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kNameBox)->text(), "TOLVARAPP0002");
        EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kLogFolderBox)->text(), QString::fromStdString(appPath + "Log/TOLVARAPP0002"));
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        EXPECT_FALSE(child<QWidget>(dialog, frmAppEdit::kLogFolderBox)->isEnabled());
        auto* tabs = child<QTabWidget>(dialog, frmAppEdit::kTabs);
        tabs->setCurrentIndex(2);
        click(dialog, frmAppEdit::kNextButton);
    });
    // The three No answers cover the three questions that follow the save.
    box.answers = {MsgResult::No, MsgResult::No, MsgResult::No};
    child<QAction>(&main(), "Toolbar1_copy")->trigger();
    ASSERT_TRUE(*wizard);

    auto applications = applicationsIn(settingsFile());
    EXPECT_EQ(applications->GetAttribute("MaxIndex"), "2");
    ASSERT_EQ(applications->Length(), 2);
    EXPECT_EQ(childText(applications->GetChildren(2), {"Basic", "Name"}), "TOLVARAPP0002");
    EXPECT_EQ(childText(applications->GetChildren(1), {"Basic", "Name"}), "受注");
    // FileSaveEnable is "0" because the log box was unchecked before finishing.
    EXPECT_EQ(childText(applications->GetChildren(2), {"Jounal", "FileSaveEnable"}), "0");
}

// A settings file edited by hand that lacks a part of the template: the
// part is named, and the file is left as it was.
class IncompleteTemplate : public ConsoleFixture {
protected:
    // The settings file without the first element of that name inside Initialize.
    void removeFromTemplate(const std::string& element) {
        writeSettingsWith({"a"});
        const std::string full = readAnsiFile(settingsFile());
        // The search starts at <Initialize>, so an element of the same name earlier in the file is
        // not removed.
        auto from = full.find("<" + element, full.find("<Initialize>"));
        // The loop skips tags that only begin with the name, for example "<Admins" when "Admin" is
        // wanted: the character right after the name must be '>' or a space.
        while (full[from + 1 + element.size()] != '>' && full[from + 1 + element.size()] != ' ')
            from = full.find("<" + element, from + 1);
        const std::string end = "</" + element + ">";
        // The cut runs from the opening tag through the first closing tag of that name after it.
        writeAnsiText(settingsFile(), full.substr(0, from) + full.substr(full.find(end, from) + end.size()));
    }
};

TEST_F(IncompleteTemplate, WithoutAdminSavingNamesIt) {
    removeFromTemplate("Admin");
    const std::string before = readAnsiFile(settingsFile());
    ASSERT_TRUE(start());
    std::vector<std::string> shownOnSave;
    auto edit = whenModal("frmAppEdit", [&](QWidget* dialog) {
        child<QTabWidget>(dialog, frmAppEdit::kTabs)->setCurrentIndex(2);
        click(dialog, frmAppEdit::kNextButton);
        shownOnSave = texts(box);
        click(dialog, frmAppEdit::kCancelButton);
    });
    box.answers = {MsgResult::OK, MsgResult::OK};
    main().run(Command::FileNew);
    ASSERT_TRUE(*edit);
    ASSERT_FALSE(shownOnSave.empty());
    // The last message must name the missing element by its path inside the template.
    EXPECT_EQ(shownOnSave.back(), "SYSTEM201 に Initialize/Admin がありません");
    // The file must be byte for byte as it was after the removal: the failed save writes nothing.
    EXPECT_EQ(readAnsiFile(settingsFile()), before);
}

TEST_F(IncompleteTemplate, WithoutTheApplicationANewOneNamesIt) {
    removeFromTemplate("Application");
    ASSERT_TRUE(start());
    main().run(Command::FileNew);
    // The missing Application element must surface as this single system-error message.
    EXPECT_EQ(texts(box), std::vector<std::string>{"システムエラーが発生しました。\r\nSYSTEM201 に Initialize/Application がありません"});
}

// What each command needs, from the command table, as the current row changes
// between an application of this machine (not watched) and one of a server.
TEST_F(ConsoleFixture, TheCommandsFollowTheCurrentRow) {
    writeSettingsWith({"a"});
    // No broker answers there: the server shows as a row of its own.
    writeRemoteServers(console.registry.currentUser(), {{"mqtt://127.0.0.1:1", "", "", "", "tolvar", "web-01"}});
    ASSERT_TRUE(start());
    // Two rows: application "a" of this machine as row 0, and the server as row 1.
    ASSERT_EQ(list()->model()->rowCount(), 2);
    struct Case {
        const char* action;  // a menu item's or a button's objectName
        bool onLocal, onRemote;
    };
    const Case cases[] = {
        {"mnuFileNew", true, true},        {"Toolbar1_new", true, true},         {"mnuFileCopy", true, false},
        {"Toolbar1_delete", true, false},  {"mnuFileProperties", true, false},   {"mnuFileTest", true, false},
        {"mnuToolRealtime", true, true},   {"Toolbar1_realtime", true, true},    {"mnuToolsKelvo", true, false},
        {"Toolbar1_wizard", true, false},  {"mnuToolRun", true, false},          {"Toolbar1_run", true, false},
        {"mnuToolStop", false, false},     {"Toolbar1_stop", false, false},      {"mnuTool", true, true},
        {"mnuEtcOptions", true, true},     {"mnuEtcServers", true, true},        {"mnuFileHistory", true, false},
        // For an engine that runs here; for a row whose engine is gone.
        {"mnuToolSilence", false, false},  {"mnuToolAcknowledge", false, false}, {"mnuFileRemoveGone", false, false},
    };
    // The walk returns to row 0 at the end, to prove that leaving the remote row enables the local
    // commands again.
    for (int row : {0, 1, 0}) {
        selectRow(row);
        for (const Case& c : cases) {
            // Row 0 is the local application, so its expectation is onLocal; every other row takes
            // onRemote.
            EXPECT_EQ(child<QAction>(&main(), c.action)->isEnabled(), row == 0 ? c.onLocal : c.onRemote)
                << c.action << " on row " << row;
        }
    }
}

// The incident list opens beside the list, for the selected application.
TEST_F(ConsoleFixture, TheHistoryCommandOpensTheIncidentListOfTheSelectedApplication) {
    writeSettingsWith({"a", "b"});
    ASSERT_TRUE(start());
    selectRow(1);
    child<QAction>(&main(), "mnuFileHistory")->trigger();
    QWidget* history = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle().startsWith("障害履歴")) history = window;
    ASSERT_NE(history, nullptr);
    // The title carries the name of the selected application, "b" for row 1.
    EXPECT_EQ(history->windowTitle(), "障害履歴 - b");
    history->close();
}

TEST_F(ConsoleFixture, DeleteAsksAndSavesAtOnce) {
    writeSettingsWith({"a", "b"});
    ASSERT_TRUE(start());
    selectRow(1);

    // Answering Cancel to the OK/Cancel question must leave both applications in the file.
    box.answers = {MsgResult::Cancel};
    child<QAction>(&main(), "mnuFileDelete")->trigger();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "選択したｱﾌﾟﾘｹｰｼｮﾝの設定を削除しますか？");
    EXPECT_EQ(box.shown[0].buttons, MsgButtons::OKCancel);
    EXPECT_EQ(applicationsIn(settingsFile())->Length(), 2);

    box.answers = {MsgResult::OK};
    // The toolbar button runs the same delete as the menu item; with OK the file is written at
    // once, with no separate save.
    child<QAction>(&main(), "Toolbar1_delete")->trigger();
    auto applications = applicationsIn(settingsFile());
    ASSERT_EQ(applications->Length(), 1);
    EXPECT_EQ(childText(applications->GetChildren(1), {"Basic", "Name"}), "a");
    // MaxIndex stays at 2 after the delete, so the deleted application's id is not handed out
    // again.
    EXPECT_EQ(applications->GetAttribute("MaxIndex"), "2");
    EXPECT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(main().SelectedAppId(), 1) << "the first application when the selected one is deleted";
}

// Application 1 registered by the engine and its service started.
class RunningApplication : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // The engine program, Pingra, is looked for beside the console program; without it the
        // test is skipped, not failed.
        const fs::path built = fs::path(CONSOLE_PROGRAM).parent_path() / "Pingra";
        if (!fs::exists(built)) GTEST_SKIP() << "Pingra is not built";
        // The engine reads its application from the settings file beside it,
        // and the registry where the console keeps it.
        fs::create_symlink(built, pingra().toStdString());
        // Any earlier TOLVAR_REGISTRY_DIR is kept so TearDown can restore it before the next test.
        if (const char* folder = std::getenv("TOLVAR_REGISTRY_DIR")) savedFolder = folder;
        ::setenv("TOLVAR_REGISTRY_DIR", console.registry.folder().c_str(), 1);
        writeSettingsWith({"a", "b"});
        // "-i" with id 1 must exit with 0 before the service can be started.
        ASSERT_EQ(runPingra("-i"), 0);
        // The service is named after the notify id of application 1.
        services.start(name);
    }
    void TearDown() override {
        // Only a service that was set up is stopped; "-u" runs once the state reads Stopped, so it
        // does not act on a running service.
        if (services.query(name)) {
            services.stop(name);
            waitUntil([&] { return services.query(name)->currentState == services::ServiceState::Stopped; });
            runPingra("-u");
        }
        if (savedFolder) ::setenv("TOLVAR_REGISTRY_DIR", savedFolder->c_str(), 1);
        ConsoleFixture::TearDown();
    }

    // The engine on this console's registry.
    int runPingra(const char* action) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLVAR_REGISTRY_DIR", QString::fromStdString(console.registry.folder()));
        process.setProcessEnvironment(environment);
        process.start(pingra(), {action, "1"});
        // Gives -1 when the process does not finish within 30000 ms or does not exit normally,
        // otherwise its exit code.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString pingra() const { return QString::fromStdString(appPath + "Pingra"); }
    services::ServiceManager& services = console.services;
    std::string name = clsProCommFun::GetNotifyId(1);
    std::optional<std::string> savedFolder;
};

TEST_F(RunningApplication, IsListedAsWatchedAndCannotBeDeleted) {
    ASSERT_TRUE(start());
    EXPECT_EQ(cell(0, 2), "応答待ち") << "running, no heartbeat yet";
    EXPECT_EQ(cell(1, 2), "停止中");
    // Run is disabled and Stop, Silence and Acknowledge are enabled for the watched row 0.
    EXPECT_FALSE(child<QAction>(&main(), frmMain::kRunButton)->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolStop")->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolSilence")->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolAcknowledge")->isEnabled());

    child<QAction>(&main(), "mnuFileDelete")->trigger();
    ASSERT_EQ(box.shown.size(), 1u);
    // Delete is refused with a warning while the application is watched, and both applications
    // stay in the file.
    EXPECT_EQ(box.shown[0].text, "ｱﾌﾟﾘｹｰｼｮﾝを削除する前に、監視を停止してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(applicationsIn(settingsFile())->Length(), 2);
}

TEST_F(RunningApplication, EditingAsksWhetherToApplyTheSettings) {
    ASSERT_TRUE(start());
    // Builds the handler for a row: an edit hides Next, shows that row's notify id, renames the
    // application and saves.
    auto properties = [&](int row, const QString& newName) {
        return whenModal("frmAppEdit", [=](QWidget* dialog) {
            EXPECT_FALSE(child<QWidget>(dialog, frmAppEdit::kNextButton)->isVisibleTo(dialog));
            EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kNotifyIdBox)->text(),
                      QString::fromStdString(clsProCommFun::GetNotifyId(row + 1)));
            child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
            child<QLineEdit>(dialog, frmAppEdit::kNameBox)->setText(newName);
            click(dialog, frmAppEdit::kSaveButton);
        });
    };

    // Each save is followed by two questions, and each is answered No.
    box.answers = {MsgResult::No, MsgResult::No};
    auto first = properties(0, "a2");
    emit list()->doubleClicked(list()->model()->index(0, 0));
    ASSERT_TRUE(*first);
    box.answers = {MsgResult::No, MsgResult::No};
    selectRow(1);
    auto second = properties(1, "b2");
    child<QAction>(&main(), "mnuFileProperties")->trigger();
    ASSERT_TRUE(*second);

    // Application 1 is running, so its save asks whether to apply the settings and then asks about
    // the mail server; application 2 is stopped, so its save asks whether to start watching and
    // then asks about the mail server.
    EXPECT_EQ(texts(box), (std::vector<std::string>{"設定を有効にしますか?", kMailQuestion, kStartQuestion, kMailQuestion}));
    auto applications = applicationsIn(settingsFile());
    EXPECT_EQ(childText(applications->GetChildren(1), {"Basic", "Name"}), "a2");
    EXPECT_EQ(childText(applications->GetChildren(2), {"Basic", "Name"}), "b2");
    // Editing names leaves MaxIndex at 2.
    EXPECT_EQ(applications->GetAttribute("MaxIndex"), "2");
}

TEST_F(ConsoleFixture, RecipientGridDropsRowsByItsContextMenuButKeepsTheInputRow) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    auto editor = whenModal("frmAppEdit", [&](QWidget* dialog) {
        auto* grid = child<QTableWidget>(dialog, frmAppEdit::kRecipients);
        grid->item(0, 1)->setText("one@example.jp");
        grid->item(1, 1)->setText("two@example.jp");
        // Two filled rows plus the empty input row make three.
        ASSERT_EQ(grid->rowCount(), 3);
        auto* remove = child<QAction>(dialog, frmAppEdit::kDeleteRecipient);
        // Removing the empty input row must be ignored, so the count stays at 3.
        grid->setCurrentCell(2, 0);
        remove->trigger();
        EXPECT_EQ(grid->rowCount(), 3);
        grid->setCurrentCell(0, 0);
        // Removing the first row drops it, leaving the second address and the input row.
        remove->trigger();
        EXPECT_EQ(grid->rowCount(), 2);
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        click(dialog, frmAppEdit::kSaveButton);
    });
    box.answers = {MsgResult::No, MsgResult::No};
    child<QAction>(&main(), "mnuFileProperties")->trigger();
    ASSERT_TRUE(*editor);
    auto admins = applicationsIn(settingsFile())->GetChildren(1)->GetChildren("Admins");
    ASSERT_EQ(admins->Length(), 1);
    // Only the address left in the grid is saved.
    EXPECT_EQ(childText(admins, {1, "MailAddress"}), "two@example.jp");
}

TEST_F(ConsoleFixture, NotificationEditsReachTheFileOnlyWithTheApplication) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    auto editSubject = [&](const char* finish) {
        return whenModal("frmAppEdit", [=](QWidget* dialog) {
            // The notification editor opens from the second notification button on tab 1, and its
            // subject is changed there and confirmed with OK.
            auto details = whenModal("frmMessage", [](QWidget* message) {
                child<QLineEdit>(message, frmMessage::kSubjectBox)->setText("変更した件名");
                click(message, frmMessage::kOkButton);
            });
            child<QTabWidget>(dialog, frmAppEdit::kTabs)->setCurrentIndex(1);
            click(dialog, frmAppEdit::kNotificationButtons[1]);
            EXPECT_TRUE(*details);
            child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
            click(dialog, finish);
        });
    };
    // A byte snapshot taken before any edit is compared after the cancelled run.
    const std::string before = ::tolvar::testing::readBytes(settingsFile());
    auto cancelled = editSubject(frmAppEdit::kCancelButton);
    child<QAction>(&main(), "mnuFileProperties")->trigger();
    ASSERT_TRUE(*cancelled);
    // Even though the message dialog was confirmed, cancelling the application dialog keeps the
    // edit out of the file.
    EXPECT_EQ(::tolvar::testing::readBytes(settingsFile()), before);

    box.answers = {MsgResult::No, MsgResult::No};
    auto saved = editSubject(frmAppEdit::kSaveButton);
    child<QAction>(&main(), "mnuFileProperties")->trigger();
    ASSERT_TRUE(*saved);
    // After saving, the new subject is found in Calls child 1 of application 1.
    EXPECT_EQ(childText(applicationsIn(settingsFile())->GetChildren(1), {"Calls", 1, "MailSubject"}), "変更した件名");
}

TEST_F(ConsoleFixture, LogFolderBrowserReplacesTheFolderOnlyWhenOneIsChosen) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    FixedFolderDialog& folders = console.folders;
    auto editor = whenModal("frmAppEdit", [&](QWidget* dialog) {
        child<QTabWidget>(dialog, frmAppEdit::kTabs)->setCurrentIndex(2);
        auto* folder = child<QLineEdit>(dialog, frmAppEdit::kLogFolderBox);
        folder->setText("/kept");
        // The folder dialog starts with no choice made, so the first browse leaves "/kept" in the
        // box.
        click(dialog, frmAppEdit::kLogFolderButton);
        EXPECT_EQ(folder->text(), "/kept");
        // Once a choice marked as made is set, the browse replaces the box with its path.
        folders.choice = {true, "logs", "/var/log/tolvar"};
        click(dialog, frmAppEdit::kLogFolderButton);
        EXPECT_EQ(folder->text(), "/var/log/tolvar");
        click(dialog, frmAppEdit::kCancelButton);
    });
    child<QAction>(&main(), "mnuFileProperties")->trigger();
    ASSERT_TRUE(*editor);
    // Both browses ask with the same title, and the last one asks for file system folders only.
    EXPECT_EQ(folders.titles, (std::vector<std::string>{"ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。",
                                                        "ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。"}));
    EXPECT_EQ(folders.lastFlags, mSHBF::BIF_RETURNONLYFSDIRS);
}

TEST_F(ConsoleFixture, CopyAndDeleteWithoutSelectionAsksForOne) {
    ASSERT_TRUE(start());
    // With no settings, start() opens the wizard, which is cancelled so that no application and no
    // selection exist.
    auto wizard = whenModal("frmAppEdit", [](QWidget* dialog) { click(dialog, frmAppEdit::kCancelButton); });
    waitUntil([&] { return *wizard; });
    main().run(Command::FileCopy);
    main().run(Command::FileDelete);
    // Copy and Delete each ask for a selection once, in that order.
    EXPECT_EQ(texts(box), (std::vector<std::string>{"ｱﾌﾟﾘｹｰｼｮﾝを選択してください。", "ｱﾌﾟﾘｹｰｼｮﾝを選択してください。"}));
}

}  // namespace
}  // namespace tolvar::console::testing
