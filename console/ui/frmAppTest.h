#pragma once
// The environment test of one watched application: a test page is placed in
// a virtual root of the local web server and requested over HTTP, and the
// notices the engine sends back fill a small result table. A second button
// runs a real restart through the same page.
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "channel/access.h"
#include "console/core/app_test.h"
#include "console/core/clsProCommFun.h"
#include "console/core/clsRegist.h"
#include "console/core/message_box.h"

class TolvarMon;

namespace tolvar::console {

// What the window takes from the console.
struct AppTestServices {
    const clsRegist& registry;
    const clsProCommFun& common;  // notification identifiers and the console's key
    MessageBox& messages;
    std::string appPath;  // the console's folder, ending in "/"
    std::filesystem::path runtimeFolder;  // the notice channel's
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(kRequestTimeoutSeconds)};
    channel::Access channelAccess{};
};

class frmAppTest : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them; the result
    // rows are numbered 1 to 3: "Label3_1" is the result of the first check.
    // How long the window waits for its copy of the engine's answer after the page answered.
    static constexpr int kEngineAnswerGrace = 1000;  // ms
    static constexpr int kEngineAnswerPoll = 10;     // ms
    static constexpr const char* kRootBox = "Combo1";
    static constexpr const char* kSslBox = "Check1";
    static constexpr const char* kStartButton = "Command1";
    static constexpr const char* kRestartButton = "Command2";
    static constexpr const char* kLanguages[2] = {"Option1_0", "Option1_1"};  // the page in ASP, in PHP
    static constexpr const char* kCheckLabel = "Label2_";
    static constexpr const char* kResultLabel = "Label3_";
    static constexpr const char* kAdviceLabel = "Label7_";

    explicit frmAppTest(AppTestServices services, QWidget* parent = nullptr);
    // Waits for a request in flight; a run cut short still deletes its page.
    ~frmAppTest() override;

    void SetAppId(std::int32_t id);

private:
    void Form_Load();
    void startTest();  // テスト開始
    void testRestart();  // 再起動のテスト
    void onNotice(const QString& a, const QString& b, const QString& c);
    void onCodedNotice(int code, const QString& a, const QString& b, const QString& c);

    // The steps of a test run; each request ends on this thread, from the event loop.
    void requestCheck(int action);
    void awaitEngineAnswer(int action, QDeadlineTimer deadline, std::function<void()> then);
    void finishChecks();
    void failChecks(const std::exception& error);
    void finishRestartTest();
    void failRestartTest(const std::exception& error);
    void endRun();

    // Writes the test page into the chosen root and works out its URL.
    void prepareTestPage();
    // Requests the page with ?ACTION=action off the window's thread, then calls
    // then here with the failure, null when the request went through.
    void requestAction(int action, std::function<void(std::exception_ptr)> then);
    void showResults();

    QComboBox* rootBox_;
    QCheckBox* sslBox_;
    QRadioButton* languages_[2];
    QPushButton* startButton_;
    QPushButton* restartButton_;
    QLabel* checkLabels_[4];
    QLabel* resultLabels_[4];
    QLabel* adviceLabels_[4];
    TolvarMon* monitor_;

    AppTestServices services_;
    std::int32_t appId_ = 0;
    std::string notifyId_;
    RegValueList virtualRoots_;
    std::string pageNameBase_;
    std::string pagePath_;
    std::string url_;
    AppTestResults results_;
    bool running_ = false;  // a run holds the wait cursor until it ends
    std::thread request_;
};

}  // namespace tolvar::console
