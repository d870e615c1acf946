#pragma once
// The environment test of one watched application: a test page is placed in
// a virtual root of the local web server and requested over HTTP, and the
// notices the engine sends back fill a small result table. A second button
// runs a real restart through the same page.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdint>
#include <string>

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
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(kRequestTimeoutSeconds)};
};

class frmAppTest : public QDialog {
    Q_OBJECT
public:
    explicit frmAppTest(AppTestServices services, QWidget* parent = nullptr);

    void SetAppId(std::int32_t id);

private:
    void Form_Load();
    void Command1_Click();  // テスト開始
    void Command2_Click();  // 再起動のテスト
    void TolvarMon1_Notice(const QString& a, const QString& b, const QString& c);
    void TolvarMon1_CodedNotice(int code, const QString& a, const QString& b, const QString& c);

    // Writes the test page into the chosen root and works out its URL.
    void prepareTestPage();
    // Requests the page with ?ACTION=action, letting events run meanwhile.
    void requestAction(int action);
    void showResults();

    QComboBox* Combo1;
    QCheckBox* Check1;
    QPushButton* Command1;
    QPushButton* Command2;
    QLabel* Label2[4];
    QLabel* Label3[4];
    QLabel* Label7[4];
    TolvarMon* TolvarMon1;

    AppTestServices services_;
    std::int32_t appId_ = 0;
    std::string notifyId_;
    RegValueList virtualRoots_;
    std::string pageNameBase_;
    std::string pagePath_;
    std::string url_;
    AppTestResults results_;
};

}  // namespace tolvar::console
