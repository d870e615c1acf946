/*
 * Drives LogFileOpener and frmLogView in the same process. Each test writes log files in code page
 * 932 into a temporary folder and opens them through the fixture's opener. It then runs the event
 * loop until the opener emits finished, and inspects each viewer's grid model, title and column
 * widths. Messages go to a recorder instead of a dialog, so the tests check what would have been
 * shown and with which icon.
 */
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTableView>
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/recording_kelvo_messages.h"
#include "tests/support/screenshots.h"
#include "viewer/ui/LogFileOpener.h"
#include "viewer/ui/frmStatus.h"
#include "viewer/ui/frmLogView.h"

namespace tolvar::kelvo {
namespace {

class LogView : public ::testing::Test {
protected:
    void TearDown() override {
        // Every top-level widget is deleted, viewers and status windows alike, so that counts of
        // top-level widgets in the next test start from nothing.
        for (QWidget* widget : QApplication::topLevelWidgets()) delete widget;
    }

    std::string writeLog(const std::string& name, const std::string& utf8) {
        const std::string path = dir.file(name);
        // The UTF-8 text is stored as code page 932, the encoding the reader converts from.
        tolvar::testing::writeBytes(path, utf8ToCp932(utf8));
        return path;
    }
    // Opens the paths and lets the event loop run until the opener is done.
    std::vector<QPointer<frmLogView>> openAll(const QStringList& paths) {
        bool finished = false;
        // The lambda captures the local flag by reference, so the connection is removed before
        // returning; a later finished signal must not write to a dead variable. The wait gives up
        // after 20000 ms.
        const auto connection = QObject::connect(&opener, &LogFileOpener::finished, [&] { finished = true; });
        opener.openAll(paths);
        EXPECT_TRUE(tolvar::testing::waitUntil([&] { return finished; }, 20000));
        QObject::disconnect(connection);
        return opener.views();
    }
    frmLogView* open(const std::string& path) {
        const std::size_t before = opener.views().size();
        const auto views = openAll({QString::fromStdString(path)});
        // The newest viewer is returned only when the count grew, so a path that opens nothing
        // gives nullptr.
        return views.size() > before ? views.back().data() : nullptr;
    }

    static QString cell(frmLogView* view, int row, int column) {
        const QAbstractItemModel* model = view->grid()->model();
        return model->data(model->index(row, column)).toString();
    }
    static bool hasMarker(frmLogView* view, int row) {
        const QAbstractItemModel* model = view->grid()->model();
        // The marker is a pixmap in column 3's DecorationRole, and a null pixmap means the row is
        // not marked.
        return !model->data(model->index(row, 3), Qt::DecorationRole).value<QPixmap>().isNull();
    }

    tolvar::testing::TempDir dir;
    testing::RecordedMessages messages;
    // KELVO_BIN_DIR stands where main passes the program's folder with a trailing slash, and it is
    // where the opener's files are looked up.
    LogFileOpener opener{QStringLiteral(KELVO_BIN_DIR), messages};
};

TEST_F(LogView, ShowsTheLinesInFourColumns) {
    // Leading and trailing pairs go and the empty line in the middle stays, which gives five
    // records. The second keeps its extra TABs in the content, the third has only two fields, and
    // the fifth has the flag "01".
    const std::string path = writeLog("TOLVARAPP0001_20010510.log",
                                      "\r\n\r\n"
                                      "2001/05/10 12:00:00\tOBJ-1\tS1\t1\t応答がありません。ﾀｲﾑｱｳﾄ\r\n"
                                      "2001/05/10 12:00:05\tOBJ-1\tS1\t0\t内容\tタブ\t入り\r\n"
                                      "2001/05/10 12:00:09\tOBJ-2\r\n"
                                      "\r\n"
                                      "2001/05/10 12:01:00\tOBJ-3\tS3\t01\t再起動しました。\r\n\r\n");
    frmLogView* view = open(path);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(TOLVARAPP0001_20010510.log)"));

    const QAbstractItemModel* model = view->grid()->model();
    ASSERT_EQ(model->rowCount(), 5);
    ASSERT_EQ(model->columnCount(), 4);
    const QStringList headers = {"日時", "ｵﾌﾞｼﾞｪｸﾄID", "ｾｯｼｮﾝID", "内容"};
    // Minimum widths for the first three columns. The content column has none.
    const int widths[] = {120, 100, 100};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), headers[column]);
        if (column < 3) {
            EXPECT_GE(view->grid()->columnWidth(column), widths[column]);
        }
    }

    EXPECT_EQ(cell(view, 0, 0), QStringLiteral("2001/05/10 12:00:00"));
    EXPECT_EQ(cell(view, 0, 3), QStringLiteral("応答がありません。ﾀｲﾑｱｳﾄ"));
    EXPECT_TRUE(hasMarker(view, 0));
    EXPECT_EQ(cell(view, 1, 3), QStringLiteral("内容\tタブ\t入り"));
    EXPECT_FALSE(hasMarker(view, 1));
    EXPECT_EQ(cell(view, 2, 1), QStringLiteral("OBJ-2"));
    EXPECT_EQ(cell(view, 2, 2), QString());
    EXPECT_EQ(cell(view, 3, 0), QString()) << "an empty line in the middle is an empty record";
    EXPECT_FALSE(hasMarker(view, 4)) << "01 is not the marker";

    view->resize(900, 300);
    QCoreApplication::sendPostedEvents();
    // After the resize and the posted events are handled, the grid covers the whole window.
    EXPECT_EQ(view->grid()->geometry(), view->rect());
    ::tolvar::testing::saveScreenshot(*view, QStringLiteral("viewer"), QStringLiteral("frmLogView"));
}

TEST_F(LogView, AHeaderClickSetsTheSortKeyAndASecondInvertsIt) {
    frmLogView* view = open(writeLog("a.log", "b\r\na\r\n"));
    ASSERT_NE(view, nullptr);
    QHeaderView* header = view->grid()->horizontalHeader();
    emit header->sectionClicked(2);
    // The click is emitted straight from the header, so only the sort key and the indicator
    // change; the rows stay in file order.
    EXPECT_EQ(view->sortKey().column, 2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    const Qt::SortOrder first = header->sortIndicatorOrder();
    emit header->sectionClicked(2);
    EXPECT_NE(header->sortIndicatorOrder(), first);
    EXPECT_EQ(cell(view, 0, 0), QStringLiteral("b")) << "the records keep their order";
}

TEST_F(LogView, EmptyFilesGiveAViewerWithoutRows) {
    // Each form reuses the same path, so every title is the same. Each one still opens a viewer
    // with no rows.
    for (const std::string bytes : {"", "\r\n", "\r\n\r\n\r\n"}) {
        const std::string path = dir.file("empty.log");
        tolvar::testing::writeBytes(path, bytes);
        frmLogView* view = open(path);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->grid()->model()->rowCount(), 0);
        EXPECT_EQ(view->windowTitle(), QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(empty.log)"));
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LogView, AMissingFileOpensNothingAndSaysNothing) {
    // A missing file opens no viewer and records no message, unlike a folder.
    EXPECT_EQ(open(dir.file("missing.log")), nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LogView, AFolderIsReportedAndTheNextPathStillOpens) {
    const QString folder = QString::fromStdString(dir.path().string());
    const auto views = openAll({folder, QString::fromStdString(writeLog("b.log", "x\r\n"))});
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->windowTitle(), QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(b.log)"));
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message has three lines: the fixed text, the folder's path and a third line that only
    // has to be non-empty.
    const QStringList lines = messages.shown[0].first.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("指定したﾛｸﾞﾌｧｲﾙが正しくありません。"));
    EXPECT_EQ(lines[1], folder);
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(messages.shown[0].second, MessageBoxes::Icon::None);
    // Only the viewer for b.log remains, so the status window was closed.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1) << "the status window was closed";
}

// The file is read on a thread of its own: the window's thread stays free to
// play the animation and hear the cancel button while the read goes on.
TEST_F(LogView, CancelOnTheStatusWindowStopsTheReadAndOpensNoViewer) {
    std::string lines;
    // 100000 lines keep the read going long enough for Cancel to arrive before it ends.
    for (int i = 0; i < 100000; ++i) lines += "2001/05/10 12:00:00\tOBJ-1\tS1\t0\tline " + std::to_string(i) + "\r\n";
    const std::string path = writeLog("big.log", lines);
    const QString next = QString::fromStdString(writeLog("next.log", "1\r\n"));

    bool finished = false;
    QObject::connect(&opener, &LogFileOpener::finished, [&] { finished = true; });
    opener.openAll({QString::fromStdString(path), next});
    frmStatus* status = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<frmStatus*>(widget)) status = found;
    ASSERT_NE(status, nullptr) << "the status window shows at once: openAll does not wait for the file";
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(opener.busy());
    // The click sets the status window's flag while the reading thread is still working.
    status->findChild<QPushButton*>(frmStatus::kCancelButton)->click();
    ASSERT_TRUE(tolvar::testing::waitUntil([&] { return finished; }, 20000));
    // The cancelled file adds no viewer and no message, and the opener still goes on to next.log.
    ASSERT_EQ(opener.views().size(), 1u) << "the cancelled file opens nothing, the next one opens";
    EXPECT_EQ(opener.views()[0]->windowTitle(), QStringLiteral("ﾛｸﾞﾋﾞｭｰｱｰ(next.log)"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1) << "the status window was closed";
    EXPECT_TRUE(messages.shown.empty());
}

// The rows come over from the reading thread by a queued signal, received on
// the window's thread.
TEST_F(LogView, TheRowsAreReadOffTheWindowsThread) {
    QThread* receivedOn = nullptr;
    // A direct connection runs the lambda on the thread that emits read, so receivedOn records the
    // emitter's thread and not the receiver's.
    QObject::connect(&opener, &LogFileOpener::read, &opener, [&] { receivedOn = QThread::currentThread(); },
                     Qt::DirectConnection);
    ASSERT_NE(open(writeLog("a.log", "1\r\n")), nullptr);
    ASSERT_NE(receivedOn, nullptr);
    EXPECT_NE(receivedOn, QThread::currentThread()) << "emitted by the reading thread";
}

// The first window shows the time and identifiers whole, never narrower than before.
TEST_F(LogView, TheTimeAndIdentifierColumnsFitTheirTexts) {
    const QString id = QStringLiteral("OBJ-1234567890-ABCDEFGHIJ-ｾｯｼｮﾝ");
    // The date and the long identifier must fit whole. "S1" is short, so column 2 keeps its width
    // of 100.
    frmLogView* view = open(writeLog("a.log", "2026/12/13 19:20:01\t" + id.toStdString() + "\tS1\t0\tx\r\n"));
    ASSERT_NE(view, nullptr);
    const QFontMetrics metrics(view->grid()->font());
    EXPECT_GT(view->grid()->columnWidth(0), metrics.horizontalAdvance(QStringLiteral("2026/12/13 19:20:01")));
    EXPECT_GT(view->grid()->columnWidth(1), metrics.horizontalAdvance(id));
    EXPECT_EQ(view->grid()->columnWidth(2), 100) << "a short one keeps its width";
    ::tolvar::testing::saveScreenshot(*view, QStringLiteral("viewer"), QStringLiteral("frmLogView-columns"));
}

TEST_F(LogView, NoPathAsksForALogFile) {
    // An empty path list opens nothing and records a single message with the error icon.
    EXPECT_TRUE(openAll({}).empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, QStringLiteral("ログファイルを指定してください。"));
    EXPECT_EQ(messages.shown[0].second, MessageBoxes::Icon::Error);
}

TEST_F(LogView, TwoPathsOpenTwoViewers) {
    const auto views = openAll({QString::fromStdString(writeLog("a.log", "1\r\n")),
                                       QString::fromStdString(writeLog("b.log", "2\r\n3\r\n"))});
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]->grid()->model()->rowCount(), 1);
    EXPECT_EQ(views[1]->grid()->model()->rowCount(), 2);
}

}  // namespace
}  // namespace tolvar::kelvo
