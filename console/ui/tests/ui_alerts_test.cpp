// What the people on call do from the main window: a silence with its
// minutes and reason and an acknowledgement sent to the application's engine
// (a listener on the engine's side of the channel), the row showing both from
// the engine's status file, and the alert values where an administrator
// looks for them.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QSpinBox>

#include <chrono>
#include <filesystem>

#include "channel/channel.h"
#include "channel/engine_files.h"
#include "channel/engine_lock.h"
#include "channel/engine_status.h"
#include "console/core/engine_commands.h"
#include "console/ui/frmDestinations.h"
#include "console/ui/frmSilence.h"
#include "console/ui/frmSystem.h"
#include "settings/destinations.h"
#include "settings/registry_names.h"
#include "settings/server_values.h"
#include "tests/support/console_fixture.h"

namespace tolvar::console::testing {
namespace {

using namespace std::chrono_literals;

// Each test here starts with one watched application, 受注システム, written to the settings before the
// console starts, so row 0 is that application and its notify id is number 1.
class AlertCommands : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        writeSettingsWith({"受注システム"});
    }
    // The notify id of application 1: the channel's listener and the engine's status and lock
    // files are all found by it.
    const std::string name = clsProCommFun::GetNotifyId(1);
};

TEST_F(AlertCommands, SilenceAndAcknowledgementGoToTheEngineNamingWhoAsked) {
    ASSERT_TRUE(start());
    selectRow(0);
    // The listener takes the engine's side of the channel before the command runs, so the silence
    // has somewhere to arrive.
    channel::Listener engine(name, testRuntimeFolder(), {}, channel::ListenerRole::Engine);
    // asked turns true once the handler has run on the modal named frmSilence, whose minutes box
    // starts at 60.
    auto asked = whenModal("frmSilence", [](QWidget* dialog) {
        EXPECT_EQ(child<QSpinBox>(dialog, frmSilence::kMinutesBox)->value(), 60);
        child<QSpinBox>(dialog, frmSilence::kMinutesBox)->setValue(30);
        child<QLineEdit>(dialog, frmSilence::kReasonBox)->setText("  Web ｻｰﾊﾞの更新 ");
        saveShot(dialog, "frmSilence");
        click(dialog, frmSilence::kOkButton);
    });
    main().run(Command::ToolSilence);
    EXPECT_TRUE(*asked);
    // The reason arrives trimmed of its outer spaces, with 30 minutes and the test's own account
    // as the one who asked.
    EXPECT_EQ(engine.receiveFor(5s), channel::silence(30, accountName(), "Web ｻｰﾊﾞの更新"));

    auto cancelled = whenModal("frmSilence", [](QWidget* dialog) { click(dialog, frmSilence::kCancelButton); });
    main().run(Command::ToolSilence);
    EXPECT_TRUE(*cancelled);
    main().run(Command::ToolAcknowledge);
    // The acknowledgement is the next message received, so anything the cancelled silence had sent
    // would come first and fail this check.
    EXPECT_EQ(engine.receiveFor(5s), channel::acknowledge(accountName())) << "the cancelled silence sent nothing";
    EXPECT_TRUE(box.shown.empty());
}

// With no listener for the id the acknowledgement cannot be delivered; the console reports it
// once, with an exclamation icon, naming the id.
TEST_F(AlertCommands, WithoutAnEngineTheAdministratorIsTold) {
    ASSERT_TRUE(start());
    selectRow(0);
    main().run(Command::ToolAcknowledge);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, name + " の監視ｻｰﾋﾞｽが動いていないため、伝えられませんでした。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
    // The menu entries stay off for a row whose engine is not running, though the command run
    // directly still reports.
    EXPECT_FALSE(child<QAction>(&main(), "mnuToolSilence")->isEnabled()) << "only on a watched application";
    EXPECT_FALSE(child<QAction>(&main(), "mnuToolAcknowledge")->isEnabled());
}

TEST_F(AlertCommands, TheRowShowsTheSilenceAndTheAcknowledgementItsEngineWrote) {
    // The status file's path comes from the runtime folder and the notify id; its folder is made
    // here because nothing else makes it.
    const auto file = channel::engineFiles(testRuntimeFolder(), name).status;
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(start());
    channel::EngineStatus engine;
    engine.state = channel::EngineRunState::Hung;
    engine.id = name;
    engine.application = "受注システム";
    // An hour ahead keeps the silence current while the console reads the file; the end time is
    // shown inside the parentheses, so only the text around it is checked.
    engine.silencedUntil = std::chrono::system_clock::now() + 1h;
    engine.silencedBy = "yamada";
    engine.silenceReason = "Apache の更新";
    engine.acknowledgedBy = "山田";
    ::tolvar::testing::writeBytes(file.string(), channel::engineStatusJson(engine, std::chrono::system_clock::now()));
    // No engine holds the file's lock: it reads as gone, which does not answer either.
    ASSERT_TRUE(waitUntil([&] { return cell(0, 2).contains("保守中"); }, 10000)) << cell(0, 2).toStdString();
    EXPECT_TRUE(cell(0, 2).startsWith("異常終了 保守中 (")) << cell(0, 2).toStdString();
    EXPECT_TRUE(cell(0, 2).endsWith(" まで) 確認済み")) << cell(0, 2).toStdString();
    const QString tip = list()->model()->index(0, 2).data(Qt::ToolTipRole).toString();
    // The tooltip carries what the cell leaves out: who silenced, the reason and who acknowledged,
    // one per line.
    EXPECT_TRUE(tip.contains(" まで (yamada)\n理由: Apache の更新\n確認済み: 山田")) << tip.toStdString();
    // Widening the column and clearing the selection only serve the screenshot.
    list()->resizeColumnToContents(2);
    list()->clearSelection();
    saveShot(&main(), "frmMain-silenced");
    // The file is removed so no later test sees this status.
    std::filesystem::remove(file);
}

// MachineName changed while the console runs: as soon as a running engine
// names the new machine, the local rows (and the tray's words) name it too.
TEST_F(AlertCommands, TheLocalRowsFollowANewMachineNameAsSoonAsTheEngineNamesIt) {
    const auto file = channel::engineFiles(testRuntimeFolder(), name).status;
    std::filesystem::create_directories(file.parent_path());
    // Holding the engine's lock makes the status file read as a running engine, unlike a status
    // file whose lock nobody holds.
    const auto lock = channel::EngineLock::acquire(channel::engineFiles(testRuntimeFolder(), name).lock.string());
    ASSERT_TRUE(lock);
    Registry& machine = console.registry.localMachine();
    machine.setString(settings::kRegKey, settings::kMachineNameValue, "web-01");
    ASSERT_TRUE(start());
    // Before any status is written, the machine column shows MachineName from the store.
    EXPECT_EQ(cell(0, ApplicationListModel::MachineColumn), "web-01");

    // The store changes first; the wait below passes once the row shows the machine that the
    // engine's status names.
    machine.setString(settings::kRegKey, settings::kMachineNameValue, "web-99");
    channel::EngineStatus engine;
    engine.state = channel::EngineRunState::Hung;
    engine.id = name;
    engine.machine = "web-99";
    engine.application = "受注システム";
    ::tolvar::testing::writeBytes(file.string(), channel::engineStatusJson(engine, std::chrono::system_clock::now()));
    EXPECT_TRUE(waitUntil([&] { return cell(0, ApplicationListModel::MachineColumn) == "web-99"; }, 10000))
        << cell(0, ApplicationListModel::MachineColumn).toStdString();
    const auto* model = dynamic_cast<const ApplicationListModel*>(list()->model());
    ASSERT_NE(model, nullptr);
    // The tray's text for a local application that does not answer is its id followed by the
    // machine in parentheses.
    EXPECT_EQ(model->localNotAnswering(), std::vector<std::string>{name + " (web-99)"}) << "the tray's words";
    std::filesystem::remove(file);
}

TEST_F(AlertCommands, AnApplicationsOwnRestartCommandIsSavedBesideTheMachinesDefault) {
    // The machine-wide restart command, set before start, is what every application without a
    // command of its own uses.
    console.registry.localMachine().setString(settings::kRegKey, settings::kRestartCommandValue, "systemctl restart apache2");
    ASSERT_TRUE(start());
    selectRow(0);
    auto edited = whenModal("frmAppEdit", [](QWidget* dialog) {
        auto* command = child<QLineEdit>(dialog, frmAppEdit::kRestartCommandBox);
        EXPECT_EQ(command->text(), "");
        // An empty box means the application has no command of its own; the machine's command
        // appears only as a placeholder.
        EXPECT_EQ(command->placeholderText(), "systemctl restart apache2") << "the machine's, used while empty";
        // The spaces around the entered command are trimmed on save.
        command->setText(" systemctl restart tomcat ");
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        click(dialog, frmAppEdit::kSaveButton);
    });
    box.answers = {MsgResult::No, MsgResult::No};  // no start, no mail server now
    main().run(Command::FileProperties);
    EXPECT_TRUE(*edited);
    EXPECT_EQ(settings::restartCommandOf(console.registry.localMachine(), 1), "systemctl restart tomcat");
    // Application 2 has no command of its own, so it still reads the machine's default.
    EXPECT_EQ(settings::restartCommandOf(console.registry.localMachine(), 2), "systemctl restart apache2");
    auto shown = whenModal("frmAppEdit", [](QWidget* dialog) {
        // Opened again, the application's own command fills the box itself rather than the
        // placeholder.
        EXPECT_EQ(child<QLineEdit>(dialog, frmAppEdit::kRestartCommandBox)->text(), "systemctl restart tomcat");
        click(dialog, frmAppEdit::kCancelButton);
    });
    main().run(Command::FileProperties);
    EXPECT_TRUE(*shown);
}

TEST_F(AlertCommands, RepeatMinutesAreSavedWithTheApplicationAndGoWithIt) {
    ASSERT_TRUE(start());
    selectRow(0);
    const std::string key = settings::applicationKey(1);
    auto edited = whenModal("frmAppEdit", [](QWidget* dialog) {
        auto* repeat = child<QSpinBox>(dialog, frmAppEdit::kRenotifyBox);
        EXPECT_EQ(repeat->value(), 0);
        // Zero repeat minutes shows as しない in the spin box.
        EXPECT_EQ(repeat->text(), "しない");
        repeat->setValue(15);
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        click(dialog, frmAppEdit::kSaveButton);
    });
    box.answers = {MsgResult::No, MsgResult::No};  // no start, no mail server now
    main().run(Command::FileProperties);
    EXPECT_TRUE(*edited);
    // The minutes are a DWORD under the application's own key, so deleting the application removes
    // them too.
    EXPECT_EQ(console.registry.localMachine().getDWord(key, settings::kRenotifyMinutesValue), 15u);
    auto shown = whenModal("frmAppEdit", [](QWidget* dialog) {
        EXPECT_EQ(child<QSpinBox>(dialog, frmAppEdit::kRenotifyBox)->value(), 15);
        click(dialog, frmAppEdit::kCancelButton);
    });
    main().run(Command::FileProperties);
    EXPECT_TRUE(*shown);

    // OK answers the delete's confirmation.
    box.answers = {MsgResult::OK};
    main().run(Command::FileDelete);
    EXPECT_FALSE(console.registry.localMachine().keyExists(key)) << "a new application 1 starts without it";
}

TEST_F(ConsoleFixture, MailServerDialogKeepsTheMachineNameAndTheQuietTime) {
    Registry& machine = console.registry.localMachine();
    const auto fill = [](frmSystem& dialog) {
        child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
        child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
    };
    {
        frmSystem dialog(console.context, settingsFile());
        fill(dialog);
        auto* quiet = child<QSpinBox>(&dialog, frmSystem::kQuietBox);
        // With nothing stored the quiet box shows 既定; setting -1 later deletes the stored value
        // again.
        EXPECT_EQ(quiet->text(), "既定");
        child<QLineEdit>(&dialog, frmSystem::kMachineNameBox)->setText("web/01");
        click(&dialog, frmSystem::kOkButton);
        ASSERT_EQ(box.shown.size(), 1u);
        // The name is refused at OK with a message and nothing is written, while the dialog stays
        // open for a second try.
        EXPECT_EQ(box.shown[0].text, "ﾏｼﾝ名「web/01」に + # / は使えません。");
        EXPECT_FALSE(machine.getString(settings::kRegKey, settings::kMachineNameValue)) << "nothing saved";
        // The spaces around the name are trimmed: " alpha " is stored as alpha.
        child<QLineEdit>(&dialog, frmSystem::kMachineNameBox)->setText(" alpha ");
        quiet->setValue(5);
        click(&dialog, frmSystem::kOkButton);
    }
    EXPECT_EQ(machine.getString(settings::kRegKey, settings::kMachineNameValue), "alpha");
    EXPECT_EQ(machine.getDWord(settings::kRegKey, settings::kAlertQuietMinutesValue), 5u);
    {
        frmSystem dialog(console.context, settingsFile());
        EXPECT_EQ(child<QLineEdit>(&dialog, frmSystem::kMachineNameBox)->text(), "alpha");
        EXPECT_EQ(child<QSpinBox>(&dialog, frmSystem::kQuietBox)->value(), 5);
        // An empty name and -1 minutes delete both values, so the host name and the engines'
        // default apply again.
        child<QLineEdit>(&dialog, frmSystem::kMachineNameBox)->clear();
        child<QSpinBox>(&dialog, frmSystem::kQuietBox)->setValue(-1);
        click(&dialog, frmSystem::kOkButton);
    }
    EXPECT_FALSE(machine.getString(settings::kRegKey, settings::kMachineNameValue)) << "the host name again";
    EXPECT_FALSE(machine.getDWord(settings::kRegKey, settings::kAlertQuietMinutesValue)) << "the engines' default";
}

// The machine's destinations come from the file of earlier versions until
// the administrator saves them: then they are the registry's and the file goes.
TEST_F(ConsoleFixture, MailServerDialogMovesTheMachinesDestinationsIntoTheRegistryWithTheStatusPagesAddress) {
    Registry& machine = console.registry.localMachine();
    // An Alertmanager destination with its remaining fields empty and all route kinds, written to
    // the machine's destinations file beside the settings.
    settings::Destination legacy{settings::DestinationFormat::Alertmanager, "am", "http://127.0.0.1:9093", "", "", "", "",
                                 settings::kAllRouteKinds};
    const std::string file = settings::machineDestinationsPath(settingsFile());
    settings::WriteMachineDestinations(file, {legacy});
    {
        frmSystem dialog(console.context, settingsFile());
        child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
        child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
        auto* url = child<QLineEdit>(&dialog, frmSystem::kPublicUrlBox);
        // A public URL without a scheme is refused at OK: the message quotes it, and nothing is
        // stored, destinations included.
        url->setText("status.example.jp");
        auto edited = whenModal("frmDestinations", [](QWidget* destinations) {
            auto* table = child<QTableWidget>(destinations, frmDestinations::kTable);
            EXPECT_EQ(table->rowCount(), 1);
            EXPECT_EQ(table->item(0, frmDestinations::Url)->text(), "http://127.0.0.1:9093");
            EXPECT_FALSE(child<QPushButton>(destinations, frmDestinations::kTestButton)->isVisibleTo(destinations))
                << "the machine's list has no test alert of its own";
            click(destinations, frmDestinations::kAddButton);
            table->item(1, frmDestinations::Name)->setText("chat");
            click(destinations, frmDestinations::kOkButton);
        });
        click(&dialog, frmSystem::kDestinationsButton);
        ASSERT_TRUE(*edited);
        // The list dialog's OK only keeps its rows in the open frmSystem; the file stays until
        // frmSystem's own OK stores them.
        EXPECT_TRUE(std::filesystem::exists(file)) << "nothing stored before the dialog's OK";
        click(&dialog, frmSystem::kOkButton);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_NE(box.shown[0].text.find("「status.example.jp」"), std::string::npos) << box.shown[0].text;
        EXPECT_FALSE(machine.getString(settings::kRegKey, settings::kDestinationsValue)) << "nothing saved";
        // With a scheme the URL is accepted and stored trimmed, as the check after the dialog
        // shows.
        url->setText(" https://status.example.jp/ ");

        // More than the engines take is refused, not stored for none.
        auto tooMany = whenModal("frmDestinations", [](QWidget* destinations) {
            // Two rows exist already, so adding from 2 up to kMaxMachineDestinations leaves
            // kMaxMachineDestinations plus 1 rows, one more than allowed; with 16 allowed that is
            // 17.
            for (std::size_t n = 2; n <= settings::kMaxMachineDestinations; ++n) click(destinations, frmDestinations::kAddButton);
            click(destinations, frmDestinations::kOkButton);
        });
        click(&dialog, frmSystem::kDestinationsButton);
        ASSERT_TRUE(*tooMany);
        click(&dialog, frmSystem::kOkButton);
        ASSERT_EQ(box.shown.size(), 2u);
        // The only new message is the limit's; the URL raised none this time.
        EXPECT_EQ(box.shown[1].text, "ﾏｼﾝの通知先は 16 件、64 KB までです。");
        auto fewer = whenModal("frmDestinations", [](QWidget* destinations) {
            auto* table = child<QTableWidget>(destinations, frmDestinations::kTable);
            EXPECT_EQ(static_cast<std::size_t>(table->rowCount()), settings::kMaxMachineDestinations + 1);
            // Row 2 is removed until only the legacy row and chat remain.
            while (table->rowCount() > 2) {
                table->setCurrentCell(2, frmDestinations::Name);
                click(destinations, frmDestinations::kRemoveButton);
            }
            click(destinations, frmDestinations::kOkButton);
        });
        click(&dialog, frmSystem::kDestinationsButton);
        ASSERT_TRUE(*fewer);
        click(&dialog, frmSystem::kOkButton);
    }
    EXPECT_EQ(machine.getString(settings::kRegKey, settings::kWebPublicUrlValue), "https://status.example.jp/");
    const auto stored = settings::readMachineDestinations(machine).stored;
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    // The legacy entry comes into the registry unchanged, field for field, ahead of the added one.
    EXPECT_EQ((*stored)[0], legacy);
    EXPECT_EQ((*stored)[1].name, "chat");
    EXPECT_FALSE(std::filesystem::exists(file)) << "the registry holds them now";

    // A save that did not open the list leaves it as it is.
    {
        frmSystem dialog(console.context, settingsFile());
        EXPECT_EQ(child<QLineEdit>(&dialog, frmSystem::kPublicUrlBox)->text(), "https://status.example.jp/");
        // Clearing the URL removes its value; the destinations, never opened in this dialog, stay
        // as stored.
        child<QLineEdit>(&dialog, frmSystem::kPublicUrlBox)->clear();
        click(&dialog, frmSystem::kOkButton);
    }
    EXPECT_FALSE(machine.getString(settings::kRegKey, settings::kWebPublicUrlValue)) << "no link";
    EXPECT_EQ(settings::readMachineDestinations(machine).stored, stored);
}

}  // namespace
}  // namespace tolvar::console::testing
