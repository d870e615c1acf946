/*
 * Opens frmMsgMon windows on the test runtime folder and feeds them notices through a real
 * channel::Sender writing to that same folder, then reads back the texts of the window's kLines
 * list. The MsgMon fixture tracks every window it opens in QPointers, so TearDown deletes only the
 * windows still alive. The tests cover the window title with and without an application number,
 * the two line forms, the cap on kept lines, several windows on one notify id, and the list's
 * margin. The last test opens the monitors through the main window's commands instead of the
 * fixture.
 */
#include <QListWidget>
#include <QPointer>
#include <QTableWidget>

#include "console/ui/frmMsgMon.h"
#include "tests/support/console_fixture.h"
#include "channel/channel.h"

namespace tolvar::console::testing {
namespace {

namespace channel = ::tolvar::channel;

class MsgMon : public ::testing::Test {
protected:
    // The window listens for the notify id that clsProCommFun::GetNotifyId gives for appId, so
    // open(1) receives what send() addresses to its default "TOLVARAPP0001".
    frmMsgMon* open(std::int32_t appId) {
        auto* window = new frmMsgMon(&clsProCommFun::GetNotifyId, testRuntimeFolder());
        window->SetAppNum(appId);
        window->show();
        windows.emplace_back(window);
        return window;
    }
    void TearDown() override {
        // A window that a test closed and that was destroyed leaves its QPointer null, and
        // deleting null does nothing.
        for (auto& window : windows) delete window.data();
    }

    static QStringList lines(frmMsgMon* window) {
        QStringList texts;
        auto* list = child<QListWidget>(window, frmMsgMon::kLines);
        for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
        return texts;
    }
    static int lineCount(frmMsgMon* window) { return child<QListWidget>(window, frmMsgMon::kLines)->count(); }

    void send(const channel::Message& message, const char* id = "TOLVARAPP0001") { sender.send(id, message); }

    // Built on the same folder the windows listen on, so its messages reach them.
    channel::Sender sender{testRuntimeFolder()};
    std::vector<QPointer<frmMsgMon>> windows;
};

TEST_F(MsgMon, ShowsBothLineFormsUnderTheApplicationsTitle) {
    // Without SetAppNum the title has no notify id in front.
    frmMsgMon bare([](std::int32_t) { return std::string("unused"); }, testRuntimeFolder());
    EXPECT_EQ(bare.windowTitle(), "ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");

    auto* window = open(1);
    EXPECT_EQ(window->windowTitle(), "TOLVARAPP0001-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");
    send(channel::codedNotice(3, "a", "b", "c"));
    send(channel::notice("", "", ""));
    send(channel::codedNotice(2, "ﾊﾝｸﾞｱｯﾌﾟを検出しました", "2026/12/12 20:15:00", "再起動します"));
    send(channel::notice("ｱﾌﾟﾘｹｰｼｮﾝ", "復旧しました", "2026/12/12 20:16:05"));
    send(channel::alive(true, 1000, 2000));  // the engine's, not shown
    send(channel::notice("other", "application", ""), "TOLVARAPP0002");
    // Of the six messages only four make lines: the alive message and the notice for TOLVARAPP0002
    // add none. A coded notice starts with "!", a plain one with a space, and the three fields are
    // joined by spaces, so three empty fields give "   ".
    ASSERT_TRUE(waitUntil([&] { return lineCount(window) == 4; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lines(window), QStringList({"!a b c", "   ", "!ﾊﾝｸﾞｱｯﾌﾟを検出しました 2026/12/12 20:15:00 再起動します",
                                          " ｱﾌﾟﾘｹｰｼｮﾝ 復旧しました 2026/12/12 20:16:05"}));
    EXPECT_EQ(child<QListWidget>(window, frmMsgMon::kLines)->currentRow(), 3) << "the newest line is selected";
    saveShot(window, "frmMsgMon");
}

TEST_F(MsgMon, KeepsTheNewestFiveHundredLines) {
    auto* window = open(7);
    for (int i = 1; i <= 501; ++i) send(channel::notice(std::to_string(i), "", ""), "TOLVARAPP0007");
    // A notice of text "501" with two empty fields reads " 501  ", which is the space, the text,
    // and the two separators; index 499 is the last of 500 kept lines.
    ASSERT_TRUE(waitUntil([&] { return lines(window).value(499) == " 501  "; }));
    const auto shown = lines(window);
    EXPECT_EQ(shown.size(), frmMsgMon::kMaxLines);
    EXPECT_EQ(shown.front(), " 2  ") << "the 501st notice drops the first line";
}

TEST_F(MsgMon, WindowsOfOneApplicationEachReceiveAndClosingOneLeavesTheOther) {
    // Held in a QPointer because closing it destroys it, which the wait below shows by the pointer
    // going null.
    QPointer<frmMsgMon> first = open(1);
    auto* second = open(1);
    send(channel::notice("both", "", ""));
    ASSERT_TRUE(waitUntil([&] { return lineCount(first) == 1 && lineCount(second) == 1; }));

    first->close();
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "a closed window goes away";
    send(channel::notice("second", "only", ""));
    ASSERT_TRUE(waitUntil([&] { return lineCount(second) == 2; }));
    EXPECT_EQ(lines(second).back(), " second only ");
    // Each window listening on the id shows as one entry in this folder, so after one of two
    // windows closes exactly one entry is left.
    const auto folder = testRuntimeFolder() / "channel" / "TOLVARAPP0001";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "the closed window stopped listening";
}

TEST_F(MsgMon, ListFillsTheWindowWithItsMargin) {
    auto* window = open(1);
    auto* list = child<QListWidget>(window, frmMsgMon::kLines);
    window->resize(400, 300);
    QCoreApplication::sendPostedEvents();
    // A 3 px margin at the left and top and 4 px at the right and bottom: 3 + 393 = 396 of a 400
    // px width.
    EXPECT_EQ(list->geometry(), QRect(3, 3, 400 - 7, 300 - 7));
    // A size that leaves no room for the margin keeps the list's last geometry.
    window->resize(4, 4);  // too small: the list keeps its place
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(list->geometry(), QRect(3, 3, 400 - 7, 300 - 7));
}

}  // namespace
}  // namespace tolvar::console::testing

namespace tolvar::console::testing {
namespace {

TEST_F(ConsoleFixture, RealTimeCommandOpensOneMonitorPerCallOnTheSelectedApplication) {
    writeSettingsWith({"a", "b"});
    ASSERT_TRUE(start());
    // Row 1 is application "b", whose notify id is TOLVARAPP0002, so both monitors carry that id
    // in the title.
    selectRow(1);
    child<QAction>(&main(), "mnuToolRealtime")->trigger();
    child<QAction>(&main(), "Toolbar1_realtime")->trigger();

    std::vector<QPointer<frmMsgMon>> monitors;
    // The menu command and the toolbar button each open one visible monitor, which is why exactly
    // two are expected.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* monitor = qobject_cast<frmMsgMon*>(window); monitor && monitor->isVisible()) monitors.emplace_back(monitor);
    }
    ASSERT_EQ(monitors.size(), 2u);
    ::tolvar::channel::Sender(testRuntimeFolder()).send("TOLVARAPP0002", ::tolvar::channel::notice("x", "y", "z"));
    for (const auto& monitor : monitors) {
        EXPECT_EQ(monitor->windowTitle(), "TOLVARAPP0002-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");
        EXPECT_TRUE(waitUntil([&] { return child<QListWidget>(monitor.data(), frmMsgMon::kLines)->count() == 1; }));
    }
    EXPECT_TRUE(box.shown.empty());
    main().close();  // closes the monitors with it
    QCoreApplication::sendPostedEvents();
    // The monitors go away through deferred deletion, which has to be run before the QPointers can
    // read null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& monitor : monitors) EXPECT_TRUE(monitor.isNull());
}

}  // namespace
}  // namespace tolvar::console::testing
