#include "console/ui/frmAppTest.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <filesystem>

#include "console/core/console_errors.h"
#include "console/core/http_fetch.h"
#include "monitor/channel/qt/TolvarMon.h"

namespace tolvar::console {

namespace {

// Only the file name of a path.
std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

QLabel* namedLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The wait cursor for the life of a scope.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

frmAppTest::frmAppTest(AppTestServices services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
    setObjectName("frmAppTest");
    setWindowTitle("環境ﾃｽﾄ");

    auto* step1 = new QGroupBox("STEP　１", this);
    step1->setObjectName("Frame1");
    Combo1 = new QComboBox(step1);
    Combo1->setObjectName("Combo1");
    Check1 = new QCheckBox("SSLサーバ", step1);
    Check1->setObjectName("Check1");
    auto* step1Layout = new QVBoxLayout(step1);
    step1Layout->addWidget(namedLabel("動作確認を行う仮想パスを選択してください。", "Label1", step1));
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(Combo1, 1);
    rootRow->addWidget(Check1);
    step1Layout->addLayout(rootRow);

    auto* step2 = new QGroupBox("STEP　２", this);
    step2->setObjectName("Frame2");
    Command1 = new QPushButton("テスト開始", step2);
    Command1->setObjectName("Command1");
    Command2 = new QPushButton("再起動のテスト", step2);
    Command2->setObjectName("Command2");
    const char* checks[4] = {"", "再起動権限", "トルバー通知", "再起動"};
    for (int row = 1; row <= 3; ++row) {
        Label2[row] = namedLabel(checks[row], QString("Label2_%1").arg(row), step2);
        Label3[row] = namedLabel("", QString("Label3_%1").arg(row), step2);
        Label3[row]->setMinimumWidth(40);
        Label3[row]->setAlignment(Qt::AlignCenter);
        Label7[row] = namedLabel("", QString("Label7_%1").arg(row), step2);
        Label7[row]->setWordWrap(true);
    }
    auto* table = new QGridLayout;
    for (int row = 1; row <= 2; ++row) {
        table->addWidget(Label2[row], row, 0);
        table->addWidget(Label3[row], row, 1);
        table->addWidget(Label7[row], row, 2);
    }
    table->setColumnStretch(2, 1);
    auto* restartTable = new QGridLayout;
    restartTable->addWidget(Label2[3], 0, 0);
    restartTable->addWidget(Label3[3], 0, 1);
    restartTable->addWidget(Label7[3], 0, 2);
    restartTable->setColumnStretch(2, 1);
    auto* note = namedLabel(
        "注意：ｻｰﾊﾞｰが実際に再起動されますので、編集中のﾌｧｲﾙがある場合、保存してからﾃｽﾄを行ってください。", "Label6",
        step2);
    note->setWordWrap(true);

    auto* step2Layout = new QVBoxLayout(step2);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(namedLabel("以下の項目の動作確認を行います。", "Label4", step2), 1);
    startRow->addWidget(Command1);
    step2Layout->addLayout(startRow);
    step2Layout->addLayout(table);
    step2Layout->addSpacing(12);
    auto* restartRow = new QHBoxLayout;
    restartRow->addWidget(namedLabel("サーバーの再起動テストを行います。", "Label5", step2), 1);
    restartRow->addWidget(Command2);
    step2Layout->addLayout(restartRow);
    step2Layout->addWidget(note);
    step2Layout->addLayout(restartTable);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step1);
    layout->addWidget(step2);
    resize(520, 400);

    TolvarMon1 = new TolvarMon(this);
    TolvarMon1->setObjectName("TolvarMon1");
    connect(TolvarMon1, &TolvarMon::Notice, this, &frmAppTest::TolvarMon1_Notice);
    connect(TolvarMon1, &TolvarMon::CodedNotice, this, &frmAppTest::TolvarMon1_CodedNotice);
    connect(Command1, &QPushButton::clicked, this, &frmAppTest::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmAppTest::Command2_Click);

    Form_Load();
    connect(Combo1, &QComboBox::activated, this, [this] { Command2->setEnabled(false); });
}

void frmAppTest::SetAppId(std::int32_t id) {
    appId_ = id;
    notifyId_ = services_.common.GetNotifyId(id);
    setWindowTitle(QString::fromStdString(notifyId_ + "-環境ﾃｽﾄ"));
}

void frmAppTest::Form_Load() {
    try {
        virtualRoots_ = services_.registry.GetRegKeyList(HKEY_LOCAL_MACHINE, kVirtualRootsKey).value_or(RegValueList{});
        for (const auto& [path, data] : virtualRoots_) Combo1->addItem(QString::fromStdString(path));
        if (Combo1->count() > 0) Combo1->setCurrentIndex(0);
        pageNameBase_ = kTestPageBase;
    } catch (const std::exception& error) {
        services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
    }
}

void frmAppTest::prepareTestPage() {
    pagePath_.clear();
    notifyId_ = services_.common.GetNotifyId(appId_);
    const int chosen = Combo1->currentIndex();
    if (chosen < 0 || chosen >= static_cast<int>(virtualRoots_.size())) {
        throw NumberedError(error_number::PathNotFound, "frmAppTest", "仮想パスが選択されていません。");
    }
    const auto& [virtualPath, rootData] = virtualRoots_[static_cast<std::size_t>(chosen)];
    const std::string path = freeTestPagePath(virtualRootFolder(rootData));
    writeTestPage(services_.appPath + kTestPageTemplate, path, notifyId_);
    // Only a page this run wrote is ever deleted.
    pagePath_ = path;
    url_ = testPageUrl(virtualPath, Check1->isChecked(), testHost(services_.registry, services_.common.RegKey),
                       fileNameOf(pagePath_));
}

void frmAppTest::requestAction(int action) {
    httpFetch(url_ + "?ACTION=" + std::to_string(action), services_.requestTimeout,
              [] { QApplication::processEvents(); });
}

void frmAppTest::Command1_Click() {
    WaitCursor cursor;
    try {
        prepareTestPage();
        Command1->setEnabled(false);
        Command2->setEnabled(false);
        results_.begin();
        showResults();
        TolvarMon1->StopListen();
        TolvarMon1->Listen(QString::fromStdString(notifyId_));
        for (int action : {1, 2}) {
            results_.setAction(action);
            requestAction(action);
            QApplication::processEvents();
        }
        deleteTestPage(pagePath_);
        QApplication::processEvents();
        results_.finish();
        showResults();
        TolvarMon1->StopListen();
        Command1->setEnabled(true);
        Command2->setEnabled(true);
        results_.setAction(0);
    } catch (const std::exception& error) {
        services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
        deleteTestPage(pagePath_);
        // Notices after a broken run must not touch the table.
        TolvarMon1->StopListen();
        results_.setAction(0);
        Command1->setEnabled(true);
    }
}

void frmAppTest::Command2_Click() {
    WaitCursor cursor;
    bool requested = false;
    try {
        prepareTestPage();
        registerPageDeletion(services_.registry, pagePath_);
        if (services_.messages.show("サーバーの再起動テストを行いますが、よろしいでしょうか？", MsgButtons::YesNo,
                                    MsgIcon::Critical) != MsgResult::Yes) {
            return;  // the start-up entry removes the page later
        }
        requested = true;
        // No second test may start from the events that run while this one waits.
        Command1->setEnabled(false);
        Command2->setEnabled(false);
        requestAction(3);
        Command1->setEnabled(true);
        Command2->setEnabled(true);
        deleteTestPage(pagePath_);
        results_.setRestartTestFailure(
            "ﾃｽﾄﾍﾟｰｼﾞの要求が終わりました。ｻｰﾊﾞｰが再起動されたかどうかは監視ﾛｸﾞで確認してください。");
        showResults();
    } catch (const std::exception& error) {
        services_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::Critical);
        if (requested) {
            deleteTestPage(pagePath_);
            Command1->setEnabled(true);
            Command2->setEnabled(true);
        }
    }
}

void frmAppTest::TolvarMon1_Notice(const QString& a, const QString& b, const QString& c) {
    results_.Notice(a.toStdString(), b.toStdString(), c.toStdString());
    showResults();
}

void frmAppTest::TolvarMon1_CodedNotice(int code, const QString& a, const QString& b, const QString& c) {
    results_.CodedNotice(code, a.toStdString(), b.toStdString(), c.toStdString());
    showResults();
}

void frmAppTest::showResults() {
    for (int row = 1; row <= 3; ++row) {
        const auto& cells = results_.cells(static_cast<AppTestResults::Row>(row));
        Label3[row]->setText(QString::fromStdString(cells.result));
        Label7[row]->setText(QString::fromStdString(cells.advice));
    }
}

}  // namespace tolvar::console
