// Start-up, the main window's list and its placement, and closing.
#include <QHeaderView>
#include <QProcess>

#include "console/core/single_instance.h"
#include "console/core/window_placement.h"
#include "tests/support/console_fixture.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;

// Loads the saved settings file and returns its Setup/Windows element, which holds the window
// placement attributes and the ListView column children that the closing tests check.
tolvar::xml::ElementRef windowsOf(const std::string& file) {
    tolvar::xml::TarnXmlDoc doc;
    doc.ReadDoc(file, tolvar::xml::ByFile);
    return doc.Root()->GetChildren("Setup")->GetChildren("Windows");
}

// The cancel handler is registered before start() so that the wizard, which opens modally on an
// empty list, is dismissed rather than blocking the test. On a first start the new settings file
// must match the template org201.xml byte for byte. With no rows, SelectedAppId is 0, so copy,
// stop and the tools menu stay disabled and only "new" is enabled.
TEST_F(ConsoleFixture, FirstStartMakesTheSettingsFileAndOpensTheWizardOnAnEmptyList) {
    auto wizard = whenModal("frmAppEdit", [](QWidget* dialog) { click(dialog, frmAppEdit::kCancelButton); });
    ASSERT_TRUE(start());
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_EQ(::tolvar::testing::readBytes(settingsFile()), ::tolvar::testing::readBytes(appPath + "org201.xml"));
    EXPECT_EQ(main().windowTitle(), "トルバーモニター");
    EXPECT_TRUE(main().isVisible());

    // `wizard` becomes true only once the handler has run, so this waits for the event loop to
    // reach the dialog.
    EXPECT_TRUE(waitUntil([&] { return *wizard; }));
    EXPECT_EQ(main().SelectedAppId(), 0);
    EXPECT_FALSE(child<QAction>(&main(), "Toolbar1_copy")->isEnabled());
    EXPECT_FALSE(child<QAction>(&main(), frmMain::kStopButton)->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), "Toolbar1_new")->isEnabled());
    EXPECT_FALSE(child<QAction>(&main(), "mnuTool")->isEnabled());
    EXPECT_TRUE(box.shown.empty());
}

// An existing settings file is read but never rewritten at start, which the byte comparison
// proves. Ids follow list order, so the second entry gets TOLVARAPP0002 and SelectedAppId 2.
TEST_F(ConsoleFixture, ExistingSettingsFileIsUsedAndTheFirstRowSelected) {
    writeSettingsWith({"受注システム", "在庫照会"});
    const std::string before = ::tolvar::testing::readBytes(settingsFile());
    ASSERT_TRUE(start());
    EXPECT_EQ(::tolvar::testing::readBytes(settingsFile()), before);

    QTableView* list = this->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "受注システム");
    EXPECT_EQ(cell(1, 1), "TOLVARAPP0002");
    EXPECT_EQ(cell(1, 2), "停止中");
    EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal).toString(), "監視状態");
    // The width is stored in twips at 15 twips per pixel: 3600 / 15 = 240.
    EXPECT_EQ(list->columnWidth(0), 240);  // 3600 twips
    // The first row is selected at start, so the selected id is 1 and not 0.
    EXPECT_EQ(main().SelectedAppId(), 1);
    EXPECT_TRUE(child<QAction>(&main(), frmMain::kRunButton)->isEnabled());
    EXPECT_FALSE(child<QAction>(&main(), "mnuToolStop")->isEnabled());
    EXPECT_EQ(main().size(), QSize(720, 480));

    selectRow(1);
    EXPECT_EQ(main().SelectedAppId(), 2);

    // The list keeps its margins as the window changes size.
    main().resize(900, 600);
    // Flushes the queued resize and layout events; without it the list's geometry would still show
    // the old size.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(list->geometry().left(), 2);
    // Two pixels of margin on each side: left is 2 and width is the central width minus 4.
    EXPECT_EQ(list->width(), main().centralWidget()->width() - 4);
    saveShot(&main(), "frmMain");
}

// Each round rebuilds the settings file without one required element and expects start-up to stop
// with exactly one system-error box and no main window. ListView sits under Setup/Windows, while
// the others are direct children of the root.
TEST_F(ConsoleFixture, BrokenSettingsFileEndsStartUpWithTheSystemError) {
    for (const char* tag : {"Setup", "Applications", "SystemDef", "Initialize", "ListView"}) {
        SCOPED_TRACE(tag);
        fs::remove(settingsFile());
        {
            SettingsDocument full;
            full.Load(appPath);
            auto& root = full.Document().Root();
            auto parent = std::string(tag) == "ListView" ? root->GetChildren("Setup")->GetChildren("Windows") : root;
            parent->RemoveChild(parent->GetChildren(tag));
            full.Save();
        }
        // Cleared every round so that the count of one box applies to this round alone.
        box.shown.clear();
        ConsoleSession broken;
        EXPECT_FALSE(Main(console.context, broken, appPath, std::chrono::milliseconds(0)));
        EXPECT_FALSE(broken.mainWindow);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text,
                  "システムエラーが発生しました。\r\n91:TolvarConsole-"
                  "オブジェクト変数または With ブロック変数が設定されていません。");
        EXPECT_EQ(box.shown[0].buttons, MsgButtons::OK);
    }
}

// An empty Width attribute cannot be read as a number, so start-up reports the type-mismatch
// system error instead of opening the window.
TEST_F(ConsoleFixture, PlacementThatIsNoNumberEndsStartUpWithTheSystemError) {
    writeSettingsWith({"a"});
    {
        SettingsDocument settings;
        settings.Load(appPath);
        settings.SetupElement->GetChildren("Windows")->SetAttribute("Width", "");
        settings.Save();
    }
    EXPECT_FALSE(start());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "システムエラーが発生しました。\r\n13:TolvarConsole-型が一致しません。");
}

// Without the template there is nothing to copy from, so start-up fails with a system error and
// leaves no settings file behind.
TEST_F(ConsoleFixture, MissingTemplateEndsStartUpWithTheSystemError) {
    fs::remove(appPath + "org201.xml");
    EXPECT_FALSE(start());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// Main must return before the 300 ms splash time has passed, because the wait runs on the event
// loop. The main window shows only after that time, and by then no visible splash is left.
TEST_F(ConsoleFixture, SplashStaysForTheGivenTimeWithoutHoldingUpTheEventLoop) {
    writeSettingsWith({"a"});
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(Main(console.context, session, appPath, std::chrono::milliseconds(300)));
    EXPECT_LT(timer.elapsed(), 300) << "the splash's time runs on the event loop";
    EXPECT_FALSE(main().isVisible());
    ASSERT_TRUE(waitUntil([&] { return main().isVisible(); }));
    EXPECT_GE(timer.elapsed(), 300);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->objectName() == "frmSplash" && window->isVisible());
    }
}

// Pixels are stored as twips at 15 per pixel: move(100, 50) gives Left 1500 and Top 750, 800×500
// gives 12000×7500, and column 1 at 150 px gives 2250.
TEST_F(ConsoleFixture, ClosingStoresPlacementAndColumnsAndSaves) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    main().move(100, 50);
    main().resize(800, 500);
    list()->setColumnWidth(1, 150);
    main().close();

    auto windows = windowsOf(settingsFile());
    EXPECT_EQ(windows->GetAttribute("WindowState"), "0");
    EXPECT_EQ(windows->GetAttribute("Left"), "1500");
    EXPECT_EQ(windows->GetAttribute("Top"), "750");
    EXPECT_EQ(windows->GetAttribute("Width"), "12000");
    EXPECT_EQ(windows->GetAttribute("Height"), "7500");
    EXPECT_EQ(windows->GetChildren("ListView")->GetChildren(2)->Text(), "2250");
}

// When the window closes minimised, only WindowState changes to 1. Left 1200 and Width 10800 (80
// and 720 px) are the placement the window started with, not the move to 300, which would have
// stored 4500. The next start restores the minimised state.
TEST_F(ConsoleFixture, ClosingMinimisedStoresOnlyTheStateAndTheNextStartIsMinimised) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    main().move(300, 300);
    main().setWindowState(Qt::WindowMinimized);
    main().close();

    auto windows = windowsOf(settingsFile());
    EXPECT_EQ(windows->GetAttribute("WindowState"), "1");
    EXPECT_EQ(windows->GetAttribute("Left"), "1200");
    EXPECT_EQ(windows->GetAttribute("Width"), "10800");

    ConsoleSession again;
    ASSERT_TRUE(Main(console.context, again, appPath, std::chrono::milliseconds(0)));
    EXPECT_TRUE(again.mainWindow->windowState() & Qt::WindowMinimized);
    // Hidden so that this extra session's window does not stay visible after the test.
    again.mainWindow->hide();
}

TEST_F(ConsoleFixture, AboutWindowShowsTheCloseButtonAndCloses) {
    writeSettingsWith({"a"});
    ASSERT_TRUE(start());
    auto about = whenModal("frmSplash", [](QWidget* window) {
        EXPECT_TRUE(child<QWidget>(window, frmSplash::kCloseButton)->isVisible());
        click(window, frmSplash::kCloseButton);
    });
    child<QAction>(&main(), "mnuEtcAbout")->trigger();
    EXPECT_TRUE(*about);
}

// Two messages for id 2 with different first fields and the same second field give 2 accesses and
// 1 session. A message with no tab adds nothing, and an id that is not in the list gets no status
// at all.
TEST_F(ConsoleFixture, MonitorMessagesCountPerApplicationAndShowInTheStatusPanel) {
    writeSettingsWith({"a", "b"});
    ASSERT_TRUE(start());
    main().IPC2_Message(2, "acc1\tsess1");
    main().IPC2_Message(2, "acc2\tsess1");
    main().IPC2_Message(2, "no tab");
    main().IPC2_Message(9, "acc\tsess");  // not listed
    ASSERT_NE(main().StatusOf(2), nullptr);
    EXPECT_EQ(main().StatusOf(2)->TotalAccess(), "2");
    EXPECT_EQ(main().StatusOf(1)->TotalAccess(), "0");
    EXPECT_EQ(main().StatusOf(9), nullptr);
    EXPECT_EQ(child<QLabel>(&main(), "sbStatusBar_Panel1")->text(), "TOLVARAPP0002  ｱｸｾｽ数 2  ｾｯｼｮﾝ数 1");
    EXPECT_EQ(child<QLabel>(&main(), "sbStatusBar_Panel2")->text(), QDate::currentDate().toString("yyyy/MM/dd"));
}

// Unset, empty, negative, above 60000 or non-numeric text falls back to 5000 ms. Whole numbers
// from 0 to 60000 are used as they are.
TEST(ConsoleProgram, SplashTimeComesFromItsSettingOrIsFiveSeconds) {
    using std::chrono::milliseconds;
    const std::pair<const char*, milliseconds> cases[] = {
        {nullptr, milliseconds(5000)}, {"", milliseconds(5000)},      {"0", milliseconds(0)},
        {"250", milliseconds(250)},    {"60000", milliseconds(60000)}, {"60001", milliseconds(5000)},
        {"-1", milliseconds(5000)},    {"12ms", milliseconds(5000)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(splashTime(text), expected) << (text ? text : "(unset)");
}

// A lock is held on the path for a temporary user store, and a real console process is started
// with that folder as its registry directory. It must end normally with code 0 and write nothing
// to standard error.
TEST(ConsoleProgram, SecondInstanceEndsSilently) {
    ::tolvar::testing::TempDir store;
    const QString folder = QString::fromStdString(store.path().string());
    Places places;
    places.userStore = store.path();
    SingleInstanceLock first;
    ASSERT_TRUE(first.acquire(SingleInstanceLock::pathFor(places)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLVAR_REGISTRY_DIR", folder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TOLVAR_SPLASH_MS", "0");
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(CONSOLE_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
}

}  // namespace
}  // namespace tolvar::console::testing
