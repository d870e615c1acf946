/*
 * This dialog runs an environment test for one application. It writes a test page into the folder
 * of a chosen web-server virtual root and fetches that page over HTTP with an ACTION parameter.
 * Meanwhile a TolvarMon listens under the application's notify id, and its notices fill a
 * three-row result table. Each fetch runs on a worker thread and posts its outcome back to the GUI
 * thread through a queued call. The start test chains action 1 then action 2, waiting for the
 * engine's answer after each. The restart test, once confirmed, fetches action 3 only. running_
 * and the override cursor are set when a run begins, and endRun resets both.
 */
#include "console/ui/frmAppTest.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "console/core/console_errors.h"
#include "console/core/http_fetch.h"
#include "channel/qt/TolvarMon.h"

namespace tolvar::console {

namespace {

// Only the file name of a path.
std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The constructor uses this for every fixed caption, so each label can be found by its objectName.
QLabel* namedLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Hands the failure a request ended with to onError.
void rethrowTo(const std::exception_ptr& failure, const std::function<void(const std::exception&)>& onError) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        onError(error);
    }
}

}  // namespace

frmAppTest::frmAppTest(AppTestServices services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
    setObjectName("frmAppTest");
    setWindowTitle("環境ﾃｽﾄ");

    auto* step1 = new QGroupBox("STEP　１", this);
    step1->setObjectName("Frame1");
    rootBox_ = new QComboBox(step1);
    rootBox_->setObjectName(kRootBox);
    sslBox_ = new QCheckBox("SSLサーバ", step1);
    sslBox_->setObjectName(kSslBox);
    auto* step1Layout = new QVBoxLayout(step1);
    step1Layout->addWidget(namedLabel("動作確認を行う仮想パスを選択してください。", "Label1", step1));
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(rootBox_, 1);
    rootRow->addWidget(sslBox_);
    step1Layout->addLayout(rootRow);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(namedLabel("ﾃｽﾄﾍﾟｰｼﾞの言語", "Label8", step1));
    // Index 0 is ASP and index 1 is PHP. prepareTestPage only asks whether index 1 is checked, so
    // ASP is the default set below.
    const char* languageCaptions[2] = {"ASP", "PHP"};
    for (int index = 0; index < 2; ++index) {
        languages_[index] = new QRadioButton(languageCaptions[index], step1);
        languages_[index]->setObjectName(kLanguages[index]);
        languageRow->addWidget(languages_[index]);
    }
    languages_[0]->setChecked(true);
    languageRow->addStretch();
    step1Layout->addLayout(languageRow);

    auto* step2 = new QGroupBox("STEP　２", this);
    step2->setObjectName("Frame2");
    startButton_ = new QPushButton("テスト開始", step2);
    startButton_->setObjectName(kStartButton);
    restartButton_ = new QPushButton("再起動のテスト", step2);
    restartButton_->setObjectName(kRestartButton);
    // Index 0 is left unused so that rows 1 to 3 match the AppTestResults::Row values that
    // showResults casts from the same numbers.
    const char* checks[4] = {"", "再起動権限", "トルバー通知", "再起動"};
    for (int row = 1; row <= 3; ++row) {
        checkLabels_[row] = namedLabel(checks[row], kCheckLabel + QString::number(row), step2);
        resultLabels_[row] = namedLabel("", kResultLabel + QString::number(row), step2);
        resultLabels_[row]->setMinimumWidth(40);
        resultLabels_[row]->setAlignment(Qt::AlignCenter);
        adviceLabels_[row] = namedLabel("", kAdviceLabel + QString::number(row), step2);
        adviceLabels_[row]->setWordWrap(true);
    }
    auto* table = new QGridLayout;
    // Only rows 1 and 2 go in this grid; row 3, the restart result, gets its own grid under the
    // restart button.
    for (int row = 1; row <= 2; ++row) {
        table->addWidget(checkLabels_[row], row, 0);
        table->addWidget(resultLabels_[row], row, 1);
        table->addWidget(adviceLabels_[row], row, 2);
    }
    table->setColumnStretch(2, 1);
    auto* restartTable = new QGridLayout;
    restartTable->addWidget(checkLabels_[3], 0, 0);
    restartTable->addWidget(resultLabels_[3], 0, 1);
    restartTable->addWidget(adviceLabels_[3], 0, 2);
    restartTable->setColumnStretch(2, 1);
    auto* note = namedLabel(
        "注意：ｻｰﾊﾞｰが実際に再起動されますので、編集中のﾌｧｲﾙがある場合、保存してからﾃｽﾄを行ってください。", "Label6",
        step2);
    note->setWordWrap(true);

    auto* step2Layout = new QVBoxLayout(step2);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(namedLabel("以下の項目の動作確認を行います。", "Label4", step2), 1);
    startRow->addWidget(startButton_);
    step2Layout->addLayout(startRow);
    step2Layout->addLayout(table);
    step2Layout->addSpacing(12);
    auto* restartRow = new QHBoxLayout;
    restartRow->addWidget(namedLabel("サーバーの再起動テストを行います。", "Label5", step2), 1);
    restartRow->addWidget(restartButton_);
    step2Layout->addLayout(restartRow);
    step2Layout->addWidget(note);
    step2Layout->addLayout(restartTable);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step1);
    layout->addWidget(step2);
    resize(520, 400);

    // Both notice signals are forwarded into results_ and redrawn at once by onNotice and
    // onCodedNotice.
    monitor_ = new TolvarMon(services_.runtimeFolder, services_.channelAccess, this);
    monitor_->setObjectName("TolvarMon1");
    connect(monitor_, &TolvarMon::Notice, this, &frmAppTest::onNotice);
    connect(monitor_, &TolvarMon::CodedNotice, this, &frmAppTest::onCodedNotice);
    connect(startButton_, &QPushButton::clicked, this, &frmAppTest::startTest);
    connect(restartButton_, &QPushButton::clicked, this, &frmAppTest::testRestart);

    Form_Load();
    // activated fires only on a user's choice, not on the setCurrentIndex in Form_Load. Picking
    // another root therefore disables the restart test until a start test on it finishes and
    // re-enables the button.
    connect(rootBox_, &QComboBox::activated, this, [this] { restartButton_->setEnabled(false); });
}

frmAppTest::~frmAppTest() {
    // The worker thread captured this, so it must be joined before members go away. A run still
    // marked running may have left a page on disk and the wait cursor set.
    if (request_.joinable()) request_.join();
    if (running_) {
        deleteTestPage(pagePath_);
        endRun();
    }
}

void frmAppTest::SetAppId(std::int32_t id) {
    appId_ = id;
    // The title is the notify id plus a suffix, so an id of A1 gives "A1-環境ﾃｽﾄ".
    notifyId_ = services_.common.GetNotifyId(id);
    setWindowTitle(QString::fromStdString(notifyId_ + "-環境ﾃｽﾄ"));
}

void frmAppTest::Form_Load() {
    try {
        // A missing key gives an empty list. The combo's item indices match virtualRoots_ indices
        // one for one, which prepareTestPage relies on.
        virtualRoots_ = services_.registry.GetRegKeyList(HKEY_LOCAL_MACHINE, kVirtualRootsKey).value_or(RegValueList{});
        for (const auto& [path, folder] : virtualRoots_) rootBox_->addItem(QString::fromStdString(path));
        if (rootBox_->count() > 0) rootBox_->setCurrentIndex(0);
        pageNameBase_ = kTestPageBase;
    } catch (const std::exception& error) {
        // On failure the dialog stays open with whatever list was read; with no roots,
        // prepareTestPage later throws PathNotFound.
        services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
    }
}

void frmAppTest::prepareTestPage() {
    // Clearing first means a failure before the page is written leaves deleteTestPage with an
    // empty path, not the previous run's page.
    pagePath_.clear();
    // The notify id is read again on each run rather than kept from SetAppId.
    notifyId_ = services_.common.GetNotifyId(appId_);
    const int chosen = rootBox_->currentIndex();
    // currentIndex is -1 when the box is empty, which this range check also rejects.
    if (chosen < 0 || chosen >= static_cast<int>(virtualRoots_.size())) {
        throw NumberedError(error_number::PathNotFound, "frmAppTest", "仮想パスが選択されていません。");
    }
    const auto& [virtualPath, rootData] = virtualRoots_[static_cast<std::size_t>(chosen)];
    const PageLanguage language = languages_[1]->isChecked() ? PageLanguage::Php : PageLanguage::Asp;
    const std::string path = freeTestPagePath(virtualRootFolder(rootData), language);
    writeTestPage(services_.appPath + testPageTemplateFileName(language), path, notifyId_, language);
    // Only a page this run wrote is ever deleted.
    pagePath_ = path;
    // The URL is built from the chosen virtual path, the SSL box, the host from the registry and
    // only the page's file name, not its folder path.
    url_ = testPageUrl(virtualPath, sslBox_->isChecked(), testHost(services_.registry, services_.common.RegKey),
                       fileNameOf(pagePath_));
}

void frmAppTest::requestAction(int action, std::function<void(std::exception_ptr)> then) {
    // Assigning to a std::thread that is still joinable would call std::terminate, so any earlier
    // request is joined first.
    if (request_.joinable()) request_.join();
    // The URL and timeout are copied into the lambda, so a later prepareTestPage cannot change a
    // request in flight. With action 2 the worker fetches url_ followed by "?ACTION=2".
    request_ = std::thread([this, url = url_ + "?ACTION=" + std::to_string(action), timeout = services_.requestTimeout,
                            then = std::move(then)]() mutable {
        std::exception_ptr failure;
        try {
            httpFetch(url, timeout);
        } catch (...) {
            failure = std::current_exception();
        }
        // The queued call runs then on the GUI thread with a null failure on success, so the
        // callbacks may touch widgets.
        QMetaObject::invokeMethod(
            this, [then = std::move(then), failure] { then(failure); }, Qt::QueuedConnection);
    });
}

void frmAppTest::startTest() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // running_ and the cursor are set before the try, so the failChecks path below still ends in
    // endRun and restores the cursor.
    running_ = true;
    try {
        prepareTestPage();
        startButton_->setEnabled(false);
        restartButton_->setEnabled(false);
        results_.begin();
        showResults();
        // Stopping first drops any listen left from an earlier run before listening under the
        // fresh notify id.
        monitor_->StopListen();
        monitor_->Listen(QString::fromStdString(notifyId_));
        requestCheck(1);
    } catch (const std::exception& error) {
        failChecks(error);
    }
}

void frmAppTest::requestCheck(int action) {
    // results_ is told which action is in flight before the request goes out.
    results_.setAction(action);
    requestAction(action, [this, action](std::exception_ptr failure) {
        if (failure) return rethrowTo(failure, [this](const std::exception& error) { failChecks(error); });
        // After action 1 the chain goes on to action 2, and after action 2 it finishes. A wait
        // that times out moves on just as an answer does, so only a failed fetch stops the chain
        // early.
        awaitEngineAnswer(action, QDeadlineTimer(kEngineAnswerGrace), [this, action] {
            if (action == 1) return requestCheck(2);
            finishChecks();
        });
    });
}

// The engine sends its answer to every listener in turn, and the page answers
// once the web server's copy is in: this window's may still be on its way.
void frmAppTest::awaitEngineAnswer(int action, QDeadlineTimer deadline, std::function<void()> then) {
    // Pending notices are handed to results_ before the check, so an answer that has already
    // arrived is seen on this pass.
    monitor_->deliverWaiting();
    const bool answered = action == 1 ? results_.noticeArrived() : results_.notificationArrived();
    if (answered || deadline.hasExpired()) return then();
    // The same deadline travels through every retry, so the whole wait is bounded by
    // kEngineAnswerGrace from the first call, polled every kEngineAnswerPoll.
    QTimer::singleShot(kEngineAnswerPoll, this,
                       [this, action, deadline, then = std::move(then)]() mutable {
                           awaitEngineAnswer(action, deadline, std::move(then));
                       });
}

// The page is deleted and results_ finished before the table is redrawn. Listening then stops, and
// the action is reset to 0 before the run ends.
void frmAppTest::finishChecks() {
    deleteTestPage(pagePath_);
    results_.finish();
    showResults();
    monitor_->StopListen();
    startButton_->setEnabled(true);
    restartButton_->setEnabled(true);
    results_.setAction(0);
    endRun();
}

void frmAppTest::failChecks(const std::exception& error) {
    services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
    deleteTestPage(pagePath_);
    // Notices after a broken run must not touch the table.
    monitor_->StopListen();
    results_.setAction(0);
    startButton_->setEnabled(true);
    endRun();
}

void frmAppTest::testRestart() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    running_ = true;
    try {
        prepareTestPage();
        // The start-up deletion entry is registered before the confirmation, so the page is
        // covered from the moment it exists.
        registerPageDeletion(services_.registry, pagePath_);
        if (services_.messages.show("サーバーの再起動テストを行いますが、よろしいでしょうか？", MsgButtons::YesNo,
                                    MsgIcon::Critical) != MsgResult::Yes) {
            // No page is left in the web server's folder; the start-up entry
            // is only for a console killed while the page was there.
            deleteTestPage(pagePath_);
            endRun();
            return;
        }
    } catch (const std::exception& error) {
        services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
        deleteTestPage(pagePath_);
        endRun();
        return;
    }
    // No second test may start while this one waits.
    startButton_->setEnabled(false);
    restartButton_->setEnabled(false);
    // Action 3 gets no engine wait; only the fetch's own outcome decides which finishing path
    // runs.
    requestAction(3, [this](std::exception_ptr failure) {
        if (failure) return rethrowTo(failure, [this](const std::exception& error) { failRestartTest(error); });
        finishRestartTest();
    });
}

void frmAppTest::finishRestartTest() {
    startButton_->setEnabled(true);
    restartButton_->setEnabled(true);
    deleteTestPage(pagePath_);
    // Row 3 receives this advice text, which tells the user to check the monitor log for the
    // restart.
    results_.setRestartTestFailure(
        "ﾃｽﾄﾍﾟｰｼﾞの要求が終わりました。ｻｰﾊﾞｰが再起動されたかどうかは監視ﾛｸﾞで確認してください。");
    showResults();
    endRun();
}

void frmAppTest::failRestartTest(const std::exception& error) {
    services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
    deleteTestPage(pagePath_);
    startButton_->setEnabled(true);
    restartButton_->setEnabled(true);
    endRun();
}

// This resets running_ and undoes the setOverrideCursor made when the run began.
void frmAppTest::endRun() {
    running_ = false;
    QApplication::restoreOverrideCursor();
}

void frmAppTest::onNotice(const QString& a, const QString& b, const QString& c) {
    results_.Notice(a.toStdString(), b.toStdString(), c.toStdString());
    showResults();
}

void frmAppTest::onCodedNotice(int code, const QString& a, const QString& b, const QString& c) {
    results_.CodedNotice(code, a.toStdString(), b.toStdString(), c.toStdString());
    showResults();
}

// Every redraw copies all three rows from results_, so the labels always mirror its current cells.
void frmAppTest::showResults() {
    for (int row = 1; row <= 3; ++row) {
        const auto& cells = results_.cells(static_cast<AppTestResults::Row>(row));
        resultLabels_[row]->setText(QString::fromStdString(cells.result));
        adviceLabels_[row]->setText(QString::fromStdString(cells.advice));
    }
}

}  // namespace tolvar::console
