// The source wizard, the source window it opens, and saving the source.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QLineEdit>
#include <QTabWidget>

#include "channel/mqtt/remote_servers.h"
#include "console/ui/check_panel.h"
#include "console/ui/cltSelMin.h"
#include "console/ui/frmSourceView.h"
#include "console/ui/frmWizard.h"
#include "settings/check_command.h"
#include "tests/support/console_fixture.h"
#include "platform/ansi_text.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;

// The visible top-level window of that name, or none.
template <class T>
T* openWindow(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Each top-level widget is checked, so a window that is closed but not yet deleted is
        // skipped by the visibility test, and qobject_cast gives null when the named window is of
        // another type.
        if (window->objectName() == name && window->isVisible()) return qobject_cast<T*>(window);
    }
    return nullptr;
}

// The tests here open wizards and source views themselves with new, so TearDown has to get rid of
// them before the base fixture's teardown runs.
class SourceWizard : public ConsoleFixture {
protected:
    // Closing a delete-on-close window only queues its deletion. Flushing the DeferredDelete
    // events right after destroys the windows while the console set up by the fixture still
    // exists, so no window from one test lingers into the next.
    void TearDown() override {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->testAttribute(Qt::WA_DeleteOnClose)) window->close();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ConsoleFixture::TearDown();
    }

    // The wizard of application id, added to the settings from the template when it is not there.
    frmWizard* openWizard(std::int32_t id, const std::string& checkXml = {}) {
        // The settings file is read only on the first call, so a test that opens two wizards (ids
        // 42 and 7) works on one document.
        if (!settings.ApplicationsElement) settings.Load(appPath);
        auto application = settings::findApplication(settings.ApplicationsElement, id);
        if (!application) {
            // A missing id gets a new element built from the document's InitializeElement, tagged
            // with the id and added, so the wizard always has an application to load.
            application = NewApplicationElement(settings.InitializeElement);
            application->SetAttribute("Id", std::to_string(id));
            AddApplication(settings.ApplicationsElement, application, id);
        }
        // The optional stored check is appended before SetData, so the wizard opens already
        // showing it.
        if (!checkXml.empty()) {
            auto check = tolvar::xml::TarnXmlElement::Create();
            check->SetValue(checkXml);
            application->AppendChild(check);
        }
        // The wizard is shown modeless, so the test keeps control and clicks through it. Finishing
        // or cancelling closes it, and TearDown removes whatever is left.
        auto* wizard = new frmWizard(console.context, settings);
        wizard->SetData(application);
        wizard->show();
        return wizard;
    }
    // The check of application id as the settings file holds it now.
    settings::ApplicationCheck storedCheck(std::int32_t id) {
        // A second document is loaded from disk, so the result reflects what was written to the
        // settings file rather than what the fixture's own document holds in memory.
        SettingsDocument saved;
        saved.Load(appPath);
        return ReadCheck(settings::findApplication(saved.ApplicationsElement, id));
    }
    // Only the ASP template is written, so tests that use it select ASP with chooseAsp before
    // finishing.
    void writeTemplate(const std::string& text) { writeAnsiText(appPath + "SrcTemplate.asp", text); }
    // Copies the two templates beside the console program into the application folder. With
    // default options std::filesystem::copy_file throws if a target already exists, so call this
    // once per test.
    void useShippedTemplates() {
        for (const char* name : {"SrcTemplate.asp", "SrcTemplate.php"})
            fs::copy_file(fs::path(CONSOLE_PROGRAM).parent_path() / name, appPath + name);
    }
    // kLanguages[0] is the ASP choice, while kLanguages[1] (PHP) is checked when the wizard opens.
    static void chooseAsp(frmWizard* wizard) { child<QAbstractButton>(wizard, frmWizard::kLanguages[0])->click(); }

    // The fixture's settings document, which openWizard loads, extends and hands to every wizard
    // it opens.
    SettingsDocument settings;
};

TEST_F(SourceWizard, PagesGoBackAndForward) {
    frmWizard* wizard = openWizard(1);
    auto* back = child<QAbstractButton>(wizard, frmWizard::kBackButton);
    auto* next = child<QAbstractButton>(wizard, frmWizard::kNextButton);
    const auto pages = std::array{child<QWidget>(wizard, frmWizard::kPages[0]), child<QWidget>(wizard, frmWizard::kPages[1])};
    EXPECT_EQ(wizard->windowTitle(), "ｿｰｽ作成");
    EXPECT_EQ(child<QAbstractButton>(wizard, frmWizard::kCancelButton)->text(), "ｷｬﾝｾﾙ");
    // Both minute selectors start at one minute: kMinutes[0] for the unstable time and kMinutes[1]
    // for the restart delay.
    for (const char* name : frmWizard::kMinutes) EXPECT_EQ(child<cltSelMin>(wizard, name)->Value(), 1);

    // Checks the whole page state at once: only the current page is visible, Back is disabled on
    // the first page, and Next reads as finish on the last.
    auto expectPage = [&](int page) {
        EXPECT_EQ(wizard->CurrentPage(), page);
        EXPECT_EQ(pages[0]->isVisible(), page == 0);
        EXPECT_EQ(pages[1]->isVisible(), page == 1);
        EXPECT_EQ(back->isEnabled(), page != 0);
        EXPECT_EQ(back->text(), "戻る");
        EXPECT_EQ(next->text(), page == 1 ? "完了" : "次へ");
    };
    expectPage(0);
    saveShot(wizard, "frmWizard_page0");
    // The wizard opens on the minutes, and the tab key goes from them to "次へ":
    // the way of watching and the language come last.
    const auto nextFocus = [](QWidget* from) {
        do {
            from = from->nextInFocusChain();
        } while (!(from->isVisible() && from->isEnabled() && (from->focusPolicy() & Qt::TabFocus)));
        return from;
    };
    // Focus sits on the inner minutes field of the first selector, not on the selector itself.
    QWidget* minutes = child<QWidget>(child<QWidget>(wizard, frmWizard::kMinutes[0]), cltSelMin::kMinutes);
    EXPECT_EQ(wizard->focusWidget(), minutes);
    // Tab from the minutes lands straight on Next, so the kind and language controls must come
    // after Next in the chain.
    EXPECT_EQ(nextFocus(minutes), next);
    next->click();
    expectPage(1);

    // The delay and its texts follow the restart box.
    auto* restart = child<QCheckBox>(wizard, frmWizard::kRestartBox);
    EXPECT_EQ(restart->text(), "ﾄﾙﾊﾞｰ時の再起動");
    // Reads the enabled state of the delay's minutes field and requires every delay label to agree
    // with it.
    auto delayEnabled = [&] {
        bool enabled = child<QWidget>(child<QWidget>(wizard, frmWizard::kMinutes[1]), cltSelMin::kMinutes)->isEnabled();
        for (const char* text : frmWizard::kDelayTexts) EXPECT_EQ(child<QWidget>(wizard, text)->isEnabled(), enabled);
        return enabled;
    };
    EXPECT_FALSE(restart->isChecked());
    EXPECT_FALSE(delayEnabled());
    restart->click();
    EXPECT_TRUE(delayEnabled());
    saveShot(wizard, "frmWizard_page1");
    restart->click();
    EXPECT_FALSE(delayEnabled());

    // Going back and forward again keeps the wizard open on page 1 without finishing; only Next on
    // the last page generates.
    back->click();
    expectPage(0);
    next->click();
    expectPage(1);
    EXPECT_TRUE(wizard->isVisible());
    // Reaching the last page alone must not open a source view.
    EXPECT_EQ(openWindow<frmSourceView>("frmSourceView"), nullptr);
}

TEST_F(SourceWizard, FinishFillsTheShippedTemplateAndOpensTheSource) {
    useShippedTemplates();
    // Held in a QPointer because finishing may close and delete the wizard; the check below
    // accepts a null pointer as closed.
    QPointer<frmWizard> wizard = openWizard(1);
    chooseAsp(wizard);
    child<cltSelMin>(wizard, frmWizard::kMinutes[0])->setValue(3);
    click(wizard, frmWizard::kNextButton);
    child<QCheckBox>(wizard, frmWizard::kRestartBox)->click();
    child<cltSelMin>(wizard, frmWizard::kMinutes[1])->setValue(10);
    click(wizard, frmWizard::kNextButton);

    EXPECT_TRUE(!wizard || !wizard->isVisible());
    auto* view = openWindow<frmSourceView>("frmSourceView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "ｿｰｽﾋﾞｭｰ");
    const QString source = view->source();
    // The minutes reach the source in milliseconds: 3 × 60000 = 180000 and 10 × 60000 = 600000.
    // The checked restart box sets the action flag to 1.
    EXPECT_TRUE(source.contains("TolvarReportAlive \"TOLVARAPP0001\", 1, 180000, 600000")) << source.toStdString();
    // No brace remains, so every placeholder in the shipped ASP template was filled.
    EXPECT_FALSE(source.contains("{"));
    // Generating from the shipped template raises no message box.
    EXPECT_TRUE(box.shown.empty());
    saveShot(view, "frmSourceView");
}

TEST_F(SourceWizard, APhpSourceComesFromItsTemplateAndIsSavedAsUtf8) {
    useShippedTemplates();
    frmWizard* wizard = openWizard(1);
    // PHP is chosen when the wizard opens, so this test never touches the language buttons.
    EXPECT_TRUE(child<QAbstractButton>(wizard, frmWizard::kLanguages[1])->isChecked()) << "PHP first, as it runs on Linux";
    child<cltSelMin>(wizard, frmWizard::kMinutes[0])->setValue(3);
    click(wizard, frmWizard::kNextButton);
    child<QCheckBox>(wizard, frmWizard::kRestartBox)->click();
    child<cltSelMin>(wizard, frmWizard::kMinutes[1])->setValue(10);
    click(wizard, frmWizard::kNextButton);

    auto* view = openWindow<frmSourceView>("frmSourceView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->source().contains("tolvar_report_alive(\"TOLVARAPP0001\", 1, 180000, 600000);"))
        << view->source().toStdString();
    const std::string saved = appPath + "alive.php";
    // saveChoice is the path the console's file dialog returns here. The save itself goes through
    // the view's menu action.
    console.files.saveChoice = saved;
    child<QAction>(view, "mnuFileSave")->trigger();
    EXPECT_TRUE(box.shown.empty());
    // The dialog filter follows the language of the generated source.
    EXPECT_EQ(console.files.saved.back().filter, "PHPﾌｧｲﾙ (*.php)|*.php|すべて (*.*)|*.*");
    const std::string bytes = ::tolvar::testing::readBytes(saved);
    // rfind with position 0 is a starts-with test. Comparing raw bytes shows the Japanese header
    // comment was written as UTF-8.
    EXPECT_EQ(bytes.rfind("<?php\n// トルバーモニター", 0), 0u) << bytes.substr(0, 40);
    // There is no carriage return anywhere, so the PHP file is saved with bare line feeds.
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

TEST_F(SourceWizard, EveryPlaceholderIsFilledAndEachFinishOpensItsOwnWindow) {
    // The template uses CRLF and every placeholder, with APP_NAME twice. The expected output shows
    // that ACTION, UNSTABLE_TIME and REBOOT_TIME each bring their own leading comma.
    writeTemplate("A {APP_NAME}\r\nB {APP_NAME}{ACTION}{UNSTABLE_TIME}{REBOOT_TIME}\r\n");
    frmWizard* first = openWizard(42);
    chooseAsp(first);
    click(first, frmWizard::kNextButton);
    click(first, frmWizard::kNextButton);
    // A second wizard opens while the first one's source view is still shown, so the two views
    // must be separate windows.
    frmWizard* second = openWizard(7);
    chooseAsp(second);
    // Only the restart delay changes, and the restart box stays off. The delay still reaches the
    // source as 60 × 60000 = 3600000, while the action flag stays 0.
    child<cltSelMin>(second, frmWizard::kMinutes[1])->setValue(60);
    click(second, frmWizard::kNextButton);
    click(second, frmWizard::kNextButton);

    QStringList sources;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<frmSourceView*>(window); view && view->isVisible()) sources << view->source();
    }
    // topLevelWidgets has no fixed order, so the sources are sorted; the line for 0007 sorts
    // before the one for 0042.
    sources.sort();
    // Ids are padded to four digits (7 gives 0007), and the default of one minute gives 60000 for
    // both times.
    EXPECT_EQ(sources, (QStringList{"A TOLVARAPP0007\r\nB TOLVARAPP0007, 0, 60000, 3600000\r\n",
                                    "A TOLVARAPP0042\r\nB TOLVARAPP0042, 0, 60000, 60000\r\n"}));
}

TEST_F(SourceWizard, AMissingTemplateIsReportedAndOpensNothing) {
    // No template is written and PHP is the default language, so the message must name
    // SrcTemplate.php.
    QPointer<frmWizard> wizard = openWizard(1);
    click(wizard, frmWizard::kNextButton);
    click(wizard, frmWizard::kNextButton);
    ASSERT_EQ(box.shown.size(), 1u);
    // The error starts with the generic system error line and uses the critical icon, and the
    // wizard still closes.
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_NE(box.shown[0].text.find("SrcTemplate.php"), std::string::npos) << box.shown[0].text;
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(!wizard || !wizard->isVisible());
    EXPECT_EQ(openWindow<frmSourceView>("frmSourceView"), nullptr);
}

TEST_F(SourceWizard, CancelClosesWithoutGenerating) {
    // A usable template exists, so the missing source view shows that Cancel skipped generation
    // rather than generation failing.
    writeTemplate("{APP_NAME}");
    QPointer<frmWizard> wizard = openWizard(1);
    click(wizard, frmWizard::kNextButton);
    // Cancel is pressed from the last page, where Next would have generated.
    click(wizard, frmWizard::kCancelButton);
    EXPECT_TRUE(!wizard || !wizard->isVisible());
    EXPECT_EQ(openWindow<frmSourceView>("frmSourceView"), nullptr);
}

TEST_F(SourceWizard, SavingAsksBeforeOverwritingAndCancelLeavesTheFile) {
    // The view is built directly, without a wizard, with a source set by hand.
    auto* view = new frmSourceView(console.context);
    view->show();
    view->setSource("TolvarReportAlive \"TOLVARAPP0001\", 0, 60000, 60000\r\n");
    auto* save = child<QAction>(view, "mnuFileSave");
    const std::string existing = appPath + "alive.asp";
    ::tolvar::testing::writeBytes(existing, "old");

    console.files.saveChoice = "";  // the dialog cancelled: nothing asked, nothing written
    save->trigger();
    EXPECT_TRUE(box.shown.empty());

    console.files.saveChoice = existing;
    // box.answers is used in order, one answer per message box. Answering Cancel to the overwrite
    // question must leave the old bytes untouched.
    box.answers = {MsgResult::Cancel};
    save->trigger();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "ﾌｧｲﾙ既に存在しますが、上書き保存しますか?");
    EXPECT_EQ(box.shown[0].buttons, MsgButtons::OKCancel);
    EXPECT_EQ(::tolvar::testing::readBytes(existing), "old");

    box.answers = {MsgResult::OK};
    save->trigger();
    // The OK answer lets the save go ahead, and the count shows exactly one more question was
    // asked.
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_NE(readAnsiFile(existing).find("TOLVARAPP0001"), std::string::npos);

    const std::string fresh = appPath + "fresh.asp";  // a new file is saved without a question
    console.files.saveChoice = fresh;
    save->trigger();
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_NE(readAnsiFile(fresh).find("TOLVARAPP0001"), std::string::npos);
    EXPECT_EQ(console.files.saved.back().filter, "ASPﾌｧｲﾙ (*.asp)|*.asp|すべて (*.*)|*.*");

    // A file that cannot be written is reported, never passed over.
    console.files.saveChoice = appPath + "no/such/folder/x.asp";
    // The folder does not exist, so the write fails and the third message must be the system
    // error.
    save->trigger();
    ASSERT_EQ(box.shown.size(), 3u);
    EXPECT_EQ(box.shown[2].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);

    // The exit menu item hides the view.
    child<QAction>(view, "mnuFileExit")->trigger();
    EXPECT_FALSE(view->isVisible());
}

// A new application that its engine checks needs no source: no wizard is offered.
TEST_F(SourceWizard, NotOfferedForANewApplicationThatItsEngineChecks) {
    useShippedTemplates();
    // whenModal runs the callback once the application editor is shown modally. It picks check
    // kind 1 with a URL, switches to tab 2 and presses Next, which saves a new application.
    auto dialog = whenModal("frmAppEdit", [](QWidget* edit) {
        child<QComboBox>(edit, CheckPanel::kKindBox)->setCurrentIndex(1);
        child<QLineEdit>(edit, CheckPanel::kUrlBox)->setText("https://shop.example.com/health");
        child<QTabWidget>(edit, frmAppEdit::kTabs)->setCurrentIndex(2);
        click(edit, frmAppEdit::kNextButton);
    });
    // Folder question, then: start monitoring no, mail server setup no; nothing more.
    box.answers = {MsgResult::OK, MsgResult::No, MsgResult::No};
    ASSERT_TRUE(start());
    // Waits until the editor has been handled and the three expected messages have appeared; a
    // fourth message, the wizard offer, must not come.
    ASSERT_TRUE(waitUntil([&] { return *dialog && box.shown.size() >= 3; }));
    // No message mentions the source wizard, so the offer was skipped and not merely declined.
    for (const auto& shown : box.shown) EXPECT_EQ(shown.text.find("ｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞ"), std::string::npos) << shown.text;
    EXPECT_EQ(openWindow<frmWizard>("frmWizard"), nullptr);
    // Kind box index 1 in the editor was stored as an HTTP check.
    EXPECT_EQ(storedCheck(1).kind, settings::CheckKind::Http);
}

TEST_F(SourceWizard, OfferedAfterANewApplicationAndOpenedFromTheToolbar) {
    useShippedTemplates();
    auto dialog = whenModal("frmAppEdit", [](QWidget* edit) {
        child<QTabWidget>(edit, frmAppEdit::kTabs)->setCurrentIndex(2);
        click(edit, frmAppEdit::kNextButton);
    });
    // Folder question, then: start monitoring no, mail server setup no, source wizard yes.
    box.answers = {MsgResult::OK, MsgResult::No, MsgResult::No, MsgResult::Yes};
    ASSERT_TRUE(start());
    // Waits for the wizard window rather than for a message count, because the wizard opens only
    // after the fourth answer.
    ASSERT_TRUE(waitUntil([&] { return *dialog && openWindow<frmWizard>("frmWizard"); }));
    ASSERT_EQ(box.shown.size(), 4u);
    EXPECT_EQ(box.shown[3].text, "ｱﾌﾟﾘｹｰｼｮﾝの監視を行うにはｿｰｽｺｰﾄﾞの追加が必要です｡\r\nｿｰｽｺｰﾄﾞ作成ｳｨｻﾞｰﾄﾞを起動しますか？");
    frmWizard* offered = openWindow<frmWizard>("frmWizard");
    click(offered, frmWizard::kNextButton);
    click(offered, frmWizard::kNextButton);
    auto* view = openWindow<frmSourceView>("frmSourceView");
    ASSERT_NE(view, nullptr);
    // Left at its defaults, the offered wizard gives action 0 and one minute for both times, 60000
    // ms each.
    EXPECT_TRUE(view->source().contains("\"TOLVARAPP0001\", 0, 60000, 60000"));

    // The toolbar action opens a further wizard for the selected application even while the source
    // view is open.
    child<QAction>(&main(), "Toolbar1_wizard")->trigger();
    EXPECT_NE(openWindow<frmWizard>("frmWizard"), nullptr);
}

// The rows of a watched server come after the local ones: the wizard opens
// for the application just saved, not for the last row.
TEST_F(SourceWizard, OfferedForTheNewApplicationWithAServerWatched) {
    useShippedTemplates();
    writeSettingsWith({"first"});
    // No broker answers there: the server shows as a row of its own, unknown.
    writeRemoteServers(console.registry.currentUser(), {{"mqtt://127.0.0.1:1", "", "", "", "tolvar", "web-01"}});
    ASSERT_TRUE(start());
    // There is one local application plus the server's row.
    ASSERT_EQ(list()->model()->rowCount(), 2);
    // Selecting the local row first lets the test see the selection move to the new application.
    selectRow(0);

    auto dialog = whenModal("frmAppEdit", [](QWidget* edit) {
        child<QTabWidget>(edit, frmAppEdit::kTabs)->setCurrentIndex(2);
        click(edit, frmAppEdit::kNextButton);
    });
    // Folder question, then: start monitoring no, mail server setup no, source wizard yes.
    box.answers = {MsgResult::OK, MsgResult::No, MsgResult::No, MsgResult::Yes};
    // run(Command::FileNew) returns only after the modal editor and the message boxes are done, so
    // the dialog flag and the selection can be checked straight away.
    main().run(Command::FileNew);
    ASSERT_TRUE(*dialog);
    // The new application takes id 2 and becomes the selected row, even though the server's row
    // comes after it.
    EXPECT_EQ(main().SelectedAppId(), 2) << "the new application selected";
    EXPECT_EQ(cell(list()->currentIndex().row(), 1), "TOLVARAPP0002");
    frmWizard* offered = openWindow<frmWizard>("frmWizard");
    ASSERT_NE(offered, nullptr);
    click(offered, frmWizard::kNextButton);
    click(offered, frmWizard::kNextButton);
    auto* view = openWindow<frmSourceView>("frmSourceView");
    ASSERT_NE(view, nullptr);
    // The source carries the new application's name, not the name of whichever row is last.
    EXPECT_TRUE(view->source().contains("\"TOLVARAPP0002\"")) << view->source().toStdString();
}

// A site that cannot be changed is watched by a check the engine makes: the
// wizard writes it into the settings and makes no source.
TEST_F(SourceWizard, ACheckIsWrittenIntoTheSettingsAndNeedsNoSource) {
    useShippedTemplates();
    QPointer<frmWizard> wizard = openWizard(1);
    // Frame2 holds the language choice.
    auto* language = child<QWidget>(wizard, "Frame2");
    auto* url = child<QLineEdit>(wizard, frmWizard::kUrlBox);
    EXPECT_TRUE(child<QAbstractButton>(wizard, frmWizard::kKinds[0])->isChecked()) << "heartbeats, as before";
    // Heartbeats show the language choice and hide the URL box; choosing the HTTP kind swaps them.
    EXPECT_TRUE(language->isVisible());
    EXPECT_FALSE(url->isVisible());

    click(wizard, frmWizard::kKinds[1]);
    EXPECT_EQ(wizard->Kind(), settings::CheckKind::Http);
    EXPECT_FALSE(language->isVisible());
    EXPECT_TRUE(url->isVisible());
    // The surrounding spaces are typed on purpose, and the stored url is expected trimmed.
    url->setText(" https://shop.example.com/health ");
    // An unstable time of three minutes becomes a check every 60 seconds in the message below: 180
    // / 3 = 60.
    child<cltSelMin>(wizard, frmWizard::kMinutes[0])->setValue(3);
    saveShot(wizard, "frmWizard_check");
    click(wizard, frmWizard::kNextButton);
    child<QCheckBox>(wizard, frmWizard::kRestartBox)->click();
    child<cltSelMin>(wizard, frmWizard::kMinutes[1])->setValue(10);
    click(wizard, frmWizard::kNextButton);

    EXPECT_TRUE(!wizard || !wizard->isVisible());
    // A check kind opens no source view and shows one information message instead.
    EXPECT_EQ(openWindow<frmSourceView>("frmSourceView"), nullptr);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "確認を保存しました。ｿｰｽの追加は不要です。\r\n"
                                 "ｴﾝｼﾞﾝが https://shop.example.com/health を 60 秒ごとに確認します。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Information);
    settings::ApplicationCheck expected;
    expected.kind = settings::CheckKind::Http;
    expected.url = "https://shop.example.com/health";
    // Minutes are stored as seconds: 3 minutes gives 180, and the 10-minute delay gives 600.
    expected.unstableSeconds = 180;
    expected.restart = true;
    expected.restartDelaySeconds = 600;
    // The whole stored check is compared, so any field the wizard leaves alone must match a
    // default ApplicationCheck.
    EXPECT_EQ(storedCheck(1), expected);
}

TEST_F(SourceWizard, ACheckThatCannotBeMadeKeepsTheFirstPage) {
    frmWizard* wizard = openWizard(1);
    // Each case picks a kind by index into kKinds, fills the URL, host and port, and names the
    // expected message and the field that should get focus.
    const struct {
        int kind;
        const char* url;
        const char* host;
        int port;
        const char* says;
        const char* field;
    } cases[] = {
        {1, "", "", 0, "確認する URL は http:// か https:// で始めてください。", frmWizard::kUrlBox},
        {1, "ftp://files.example.com/", "", 0, "確認する URL は http:// か https:// で始めてください。", frmWizard::kUrlBox},
        {2, "", "", 5432, "確認するﾎｽﾄ名を指定してください。", frmWizard::kHostBox},
        {2, "", "db.example.com", 0, "ﾎﾟｰﾄ番号は 1 から 65535 で指定してください。", frmWizard::kPortBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Cleared each round, so each case is judged on exactly its own single message.
        box.shown.clear();
        click(wizard, frmWizard::kKinds[c.kind]);
        child<QLineEdit>(wizard, frmWizard::kUrlBox)->setText(c.url);
        child<QLineEdit>(wizard, frmWizard::kHostBox)->setText(c.host);
        // Port 0 is outside the accepted range of 1 to 65535.
        child<QSpinBox>(wizard, frmWizard::kPortBox)->setValue(c.port);
        click(wizard, frmWizard::kNextButton);
        // Failed validation keeps Next from leaving the first page.
        EXPECT_EQ(wizard->CurrentPage(), 0);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.says);
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
        // Focus moves to the field at fault.
        EXPECT_EQ(wizard->focusWidget(), child<QWidget>(wizard, c.field));
    }
    // The fixture's in-memory document still has no enabled check, so none of the failed attempts
    // wrote anything.
    EXPECT_FALSE(ReadCheck(settings::findApplication(settings.ApplicationsElement, 1)).enabled()) << "nothing written";
}

// An application watched by a check opens on it; what the wizard does not
// ask stays as it was, and the interval fits the unstable time.
TEST_F(SourceWizard, AStoredCheckIsWhereTheWizardStarts) {
    // Kind 2 is the TCP kind. The stored times are in seconds, so an unstable time of 300 shows as
    // 5 minutes.
    frmWizard* wizard = openWizard(3, "<Check><Kind>2</Kind><Host>db.example.com</Host><Port>5432</Port>"
                                      "<Timeout>5</Timeout><Interval>120</Interval><Unstable>300</Unstable></Check>");
    EXPECT_EQ(wizard->Kind(), settings::CheckKind::Tcp);
    EXPECT_EQ(child<QLineEdit>(wizard, frmWizard::kHostBox)->text(), "db.example.com");
    EXPECT_EQ(child<QSpinBox>(wizard, frmWizard::kPortBox)->value(), 5432);
    EXPECT_EQ(child<cltSelMin>(wizard, frmWizard::kMinutes[0])->Value(), 5);
    // Two minutes gives an unstable time of 120 seconds. The stored interval of 120 is replaced by
    // 120 / 3 = 40, while host and timeout, which the wizard does not ask for, are kept.
    child<cltSelMin>(wizard, frmWizard::kMinutes[0])->setValue(2);
    click(wizard, frmWizard::kNextButton);
    click(wizard, frmWizard::kNextButton);
    const settings::ApplicationCheck check = storedCheck(3);
    EXPECT_EQ(check.kind, settings::CheckKind::Tcp);
    EXPECT_EQ(check.host, "db.example.com");
    EXPECT_EQ(check.unstableSeconds, 120);
    EXPECT_EQ(check.intervalSeconds, 40) << "three checks in the unstable time";
    EXPECT_EQ(check.timeoutSeconds, 5);
}

// The wizard writes into the console's own document: the main window's next
// save keeps the check.
TEST_F(SourceWizard, TheCheckSurvivesTheMainWindowsSave) {
    // There is one application, so row 0 is id 1.
    writeSettingsWith({"shop"});
    ASSERT_TRUE(start());
    selectRow(0);
    child<QAction>(&main(), "Toolbar1_wizard")->trigger();
    frmWizard* wizard = openWindow<frmWizard>("frmWizard");
    ASSERT_NE(wizard, nullptr);
    click(wizard, frmWizard::kKinds[1]);
    child<QLineEdit>(wizard, frmWizard::kUrlBox)->setText("http://127.0.0.1:8080/");
    click(wizard, frmWizard::kNextButton);
    click(wizard, frmWizard::kNextButton);
    // Closing the main window saves its settings document, and the check must still be in the file
    // afterwards.
    main().close();
    EXPECT_EQ(storedCheck(1).url, "http://127.0.0.1:8080/");
}

}  // namespace
}  // namespace tolvar::console::testing
