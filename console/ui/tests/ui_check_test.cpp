// An administrator sets the application's 監視方法 in its dialog: a check
// typed wrong is refused at the field to put right, one typed right is kept
// in the settings file where the engine reads it, and shown again.
#include <QComboBox>
#include <QSpinBox>

#include "console/ui/check_panel.h"
#include "channel/engine_files.h"
#include "channel/engine_status.h"
#include "settings/application_file.h"
#include "tests/support/console_fixture.h"

namespace tolvar::console::testing {
namespace {

// Every test here starts from a settings file with one application, so row 0 of the list and
// application id 1 both refer to it.
class CheckSettings : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        writeSettingsWith({"受注システム"});
    }
};

TEST_F(CheckSettings, AnHttpCheckIsRefusedWhereItIsWrongAndKeptWhenRight) {
    ASSERT_TRUE(start());
    selectRow(0);
    // whenModal runs the lambda once a modal frmAppEdit opens; the value it returns is
    // dereferenced after the command to confirm the lambda ran.
    auto edited = whenModal("frmAppEdit", [this](QWidget* dialog) {
        auto* kind = child<QComboBox>(dialog, CheckPanel::kKindBox);
        EXPECT_EQ(kind->currentIndex(), 0) << "heartbeats alone, as before";
        EXPECT_FALSE(child<QWidget>(dialog, CheckPanel::kUrlBox)->isVisibleTo(dialog));
        // Index 1 is the HTTP kind, as the saved kind below shows, and choosing it makes the URL
        // box visible.
        kind->setCurrentIndex(1);
        EXPECT_TRUE(child<QWidget>(dialog, CheckPanel::kUrlBox)->isVisibleTo(dialog));
        // The spaces around the URL are typed on purpose: the saved url below has them trimmed.
        child<QLineEdit>(dialog, CheckPanel::kUrlBox)->setText(" https://shop.example.com/health ");
        // "2xx" must be refused at save time with exactly one message naming the expected-status
        // field, and the dialog must stay open with nothing written.
        child<QLineEdit>(dialog, CheckPanel::kStatusBox)->setText("2xx");
        child<QLineEdit>(dialog, CheckPanel::kKeywordBox)->setText("在庫 OK");
        child<QSpinBox>(dialog, CheckPanel::kIntervalBox)->setValue(30);
        // Turning log saving off keeps the log folder out of this save, so the queued answers
        // below match the messages this save shows.
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        click(dialog, frmAppEdit::kSaveButton);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_NE(box.shown[0].text.find("期待するｽﾃｰﾀｽ"), std::string::npos) << box.shown[0].text;
        EXPECT_TRUE(dialog->isVisible()) << "not saved";
        // A range and a single code, with a space after the comma; the file keeps them as
        // "200-299,301".
        child<QLineEdit>(dialog, CheckPanel::kStatusBox)->setText("200-299, 301");
        saveShot(dialog, "frmAppEdit-check");
        click(dialog, frmAppEdit::kSaveButton);
    });
    box.answers = {MsgResult::OK, MsgResult::No, MsgResult::No};  // the refusal; no start, no mail server now
    // The Properties command opens the dialog for the selected row, and the lambda above runs
    // inside this call.
    main().run(Command::FileProperties);
    EXPECT_TRUE(*edited);
    // The check is read back from the settings file itself, so what the dialog holds in memory
    // cannot make these expectations pass.
    const auto saved = settings::ReadApplicationOfFile(settingsFile(), 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->check.kind, settings::CheckKind::Http);
    EXPECT_EQ(saved->check.url, "https://shop.example.com/health");
    EXPECT_EQ(saved->check.expectedStatus.text(), "200-299,301");
    EXPECT_EQ(saved->check.keyword, "在庫 OK");
    EXPECT_EQ(saved->check.intervalSeconds, 30);

    // Opening the dialog again must show the stored kind and keyword, so the saved check also
    // loads back into the panel.
    auto shown = whenModal("frmAppEdit", [](QWidget* dialog) {
        EXPECT_EQ(child<QComboBox>(dialog, CheckPanel::kKindBox)->currentIndex(), 1);
        EXPECT_EQ(child<QLineEdit>(dialog, CheckPanel::kKeywordBox)->text(), "在庫 OK");
        click(dialog, frmAppEdit::kCancelButton);
    });
    main().run(Command::FileProperties);
    EXPECT_TRUE(*shown);
}

TEST_F(CheckSettings, ATcpCheckNeedsItsHostAndPort) {
    ASSERT_TRUE(start());
    selectRow(0);
    auto edited = whenModal("frmAppEdit", [this](QWidget* dialog) {
        // Index 2 is the TCP kind. Only the host is filled, so the port the panel starts with must
        // fail the range check on save.
        child<QComboBox>(dialog, CheckPanel::kKindBox)->setCurrentIndex(2);
        child<QLineEdit>(dialog, CheckPanel::kHostBox)->setText("db.internal");
        child<QCheckBox>(dialog, frmAppEdit::kSaveLogBox)->setChecked(false);
        click(dialog, frmAppEdit::kSaveButton);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, "ﾎﾟｰﾄ番号は 1 から 65535 で指定してください。");
        // The dialog's own focus: the application's is none while another window of a loaded machine is active.
        EXPECT_EQ(dialog->focusWidget(), child<QWidget>(dialog, CheckPanel::kPortBox));
        // 5432 lies within 1 to 65535, so the second save passes and the port reaches the file.
        child<QSpinBox>(dialog, CheckPanel::kPortBox)->setValue(5432);
        click(dialog, frmAppEdit::kSaveButton);
    });
    box.answers = {MsgResult::OK, MsgResult::No, MsgResult::No};
    main().run(Command::FileProperties);
    EXPECT_TRUE(*edited);
    const auto saved = settings::ReadApplicationOfFile(settingsFile(), 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->check.kind, settings::CheckKind::Tcp);
    EXPECT_EQ(saved->check.port, 5432);
}

// The panel shows no restart: a check set by the wizard or a script with one
// keeps it through the dialog's save.
TEST(CheckPanelValues, WhatThePanelDoesNotShowIsKeptAsItWasSet) {
    // No fixture is needed: the panel is built on its own and driven through setCheck and check.
    settings::ApplicationCheck stored;
    stored.kind = settings::CheckKind::Tcp;
    stored.host = "db.internal";
    stored.port = 5432;
    stored.restart = true;
    stored.restartDelaySeconds = 30;
    CheckPanel panel;
    panel.setCheck(stored);
    // check() must give back everything setCheck received, including the restart fields that have
    // no widget in the panel.
    EXPECT_EQ(panel.check(), stored);
    // Changing a shown field must change only that field; restart and its delay must come through
    // as they were set.
    child<QSpinBox>(&panel, CheckPanel::kPortBox)->setValue(5433);
    const auto edited = panel.check();
    EXPECT_EQ(edited.port, 5433);
    EXPECT_TRUE(edited.restart);
    EXPECT_EQ(edited.restartDelaySeconds, 30);
}

TEST_F(CheckSettings, TheRowsTipTellsTheLastChecksDurationAndTheCertificatesEnd) {
    // The status file of the engine for application 1 is found by that application's notify id
    // under the test runtime folder.
    const std::string name = clsProCommFun::GetNotifyId(1);
    const auto file = channel::engineFiles(testRuntimeFolder(), name).status;
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(start());
    channel::EngineStatus engine;
    engine.state = channel::EngineRunState::Watching;
    engine.id = name;
    engine.application = "受注システム";
    engine.checks.emplace();
    engine.checks->add(std::chrono::milliseconds(42));
    // An expiry 72 hours ahead gives the tip a certificate end to show.
    engine.certificateExpiry = std::chrono::system_clock::now() + std::chrono::hours(72);
    ::tolvar::testing::writeBytes(file.string(), channel::engineStatusJson(engine, std::chrono::system_clock::now()));
    // The console picks the status file up on its own, so the tip of column 2 in row 0 is polled
    // for up to 10000 ms; on failure the streamed text prints the tip as it stood.
    ASSERT_TRUE(waitUntil(
        [&] { return list()->model()->index(0, 2).data(Qt::ToolTipRole).toString().contains("最後の確認: 42 ms"); }, 10000))
        << list()->model()->index(0, 2).data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(list()->model()->index(0, 2).data(Qt::ToolTipRole).toString().contains("証明書の期限: "));
    // The status file is removed so that no later test sees this engine's status.
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace tolvar::console::testing
