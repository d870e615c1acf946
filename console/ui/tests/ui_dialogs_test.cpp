// The notification dialog, the mail server dialog and the about window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "console/core/clsProCommFun.h"
#include "console/ui/cltSelMin.h"
#include "console/core/application_elements.h"
#include "console/core/settings_values.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"
#include "console/ui/tests/ui_fixture.h"

namespace tolvar::console::testing {
namespace {

class NotificationDialog : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        settings.Load(appPath);
        application = NewApplicationElement(settings.InitializeElement);
    }
    tolvar::xml::ElementRef call(int kind) { return application->GetChildren("Calls")->GetChildren(kind); }

    SettingsDocument settings;
    tolvar::xml::ElementRef application;
};

TEST_F(NotificationDialog, PeriodicReportShowsItsIntervalAndWritesTheEdits) {
    frmMessage dialog;
    dialog.SetData(call(3), 3);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "定時状態");
    auto* selector = child<cltSelMin>(&dialog, "cltSelMin1");
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->Value(), 60);
    EXPECT_EQ(selector->Caption(), "通知間隔");
    saveShot(&dialog, "frmMessage");

    auto* count = child<QLineEdit>(&dialog, "MaskEdBox1");
    for (const char* refused : {"0", ""}) {
        count->setText(refused);
        click(&dialog, "Command4_0");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.SaveFlag());
    }
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, "ログ内容を追加する場合、ログ行数は１行以上設定してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);

    count->setText("20");
    selector->setValue(15);
    selector->setValue(61);  // out of range: unchanged
    child<QLineEdit>(&dialog, "Text1_0")->setText("新しい件名");
    child<QPlainTextEdit>(&dialog, "Text1_1")->setPlainText("一行目\n二行目");
    click(&dialog, "Command4_0");
    EXPECT_TRUE(dialog.SaveFlag());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(childText(call(3), {"Log", "MaxLine"}), "20");
    EXPECT_EQ(childText(call(3), {"MailSubject"}), "新しい件名");
    EXPECT_EQ(childText(call(3), {"MailBody"}), "一行目\r\n二行目");
    EXPECT_EQ(childText(call(3), {"Options", 1}), "15");
}

TEST_F(NotificationDialog, KindsHideWhatTheyDoNotUseAndCancelKeepsTheElement) {
    {
        frmMessage dialog;
        dialog.SetData(call(2), 2);
        dialog.show();
        EXPECT_FALSE(child<QWidget>(&dialog, "Frame1")->isVisible());
        EXPECT_FALSE(child<QWidget>(&dialog, "cltSelMin1")->isVisible());
    }
    const std::string before = call(1)->value();
    frmMessage dialog;
    dialog.SetData(call(1), 1);
    dialog.show();
    EXPECT_TRUE(child<QWidget>(&dialog, "Frame1")->isVisible());
    EXPECT_FALSE(child<QWidget>(&dialog, "cltSelMin1")->isVisible());
    child<QCheckBox>(&dialog, "Check1")->setChecked(false);
    EXPECT_FALSE(child<QWidget>(&dialog, "MaskEdBox1")->isEnabled());
    child<QLineEdit>(&dialog, "Text1_0")->setText("changed");
    click(&dialog, "Command4_1");
    EXPECT_FALSE(dialog.SaveFlag());
    EXPECT_EQ(call(1)->value(), before);
}

TEST_F(ConsoleFixture, MailServerDialogChecksInOrderAndStoresTheTexts) {
    frmSystem dialog;
    dialog.show();
    auto* server = child<QLineEdit>(&dialog, "Text1_0");
    auto* sender = child<QLineEdit>(&dialog, "Text1_1");
    auto* port = child<QLineEdit>(&dialog, "Text1_2");
    EXPECT_EQ(port->text(), "25");
    EXPECT_EQ(dialog.windowTitle(), "ﾒｰﾙｻｰﾊﾞｰ設定");

    struct Case {
        QString server, port, sender;
        std::string message;
    };
    const Case cases[] = {
        {"", "25", "a@b", "SMTPｻｰﾊﾞｰIPを入力してください。"},
        {QString(101, 'h'), "25", "a@b", "SMTPｻｰﾊﾞｰIPには100文字以内入力してください。"},
        {"mail.example.jp", "", "a@b", "SMTPﾎﾟｰﾄ番号を入力してください。"},
        {"mail.example.jp", "25", "admin.example.jp", "ﾒｰﾙｱﾄﾞﾚｽの入力文字が正しくありません。"},
        {"mail.example.jp", "25", "管理@example.jp", "ﾒｰﾙｱﾄﾞﾚｽの入力文字が正しくありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        box.shown.clear();
        server->setText(c.server);
        port->setText(c.port);
        sender->setText(c.sender);
        click(&dialog, "Command1_0");
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.message);
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(clsProCommFun::instance().SmtpIp(), "");

    server->setText(" 127.0.0.1");
    port->setText("2525");
    sender->setText("admin@example.jp");
    saveShot(&dialog, "frmSystem");
    click(&dialog, "Command1_0");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(clsProCommFun::instance().SmtpIp(), " 127.0.0.1");
    EXPECT_EQ(clsProCommFun::instance().SmtpPort(), "2525");
    EXPECT_EQ(clsProCommFun::instance().AdminMail(), "admin@example.jp");

    frmSystem cancelled;
    child<QLineEdit>(&cancelled, "Text1_2")->setText("99");
    click(&cancelled, "Command1_1");
    EXPECT_EQ(clsProCommFun::instance().SmtpPort(), "2525");
}

TEST_F(ConsoleFixture, MailServerDialogStaysOpenWhenTheSettingsCannotBeStored) {
    frmSystem dialog;
    dialog.show();
    child<QLineEdit>(&dialog, "Text1_0")->setText("mail.example.jp");
    child<QLineEdit>(&dialog, "Text1_1")->setText("admin@example.jp");
    const QByteArray registry = qgetenv("TOLVAR_REGISTRY_DIR");
    ::tolvar::testing::writeBytes(appPath + "plain", "x");
    qputenv("TOLVAR_REGISTRY_DIR", QByteArray::fromStdString(appPath + "plain/registry"));
    click(&dialog, "Command1_0");
    qputenv("TOLVAR_REGISTRY_DIR", registry);

    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(SplashWindow, ShowsTitleAndVersionAndClosesOnlyAsTheAboutWindow) {
    frmSplash splash;
    splash.show();
    EXPECT_EQ(child<QLabel>(&splash, "lblProductName")->text(), "トルバーモニター");
    EXPECT_TRUE(child<QLabel>(&splash, "lblVersion")->text().startsWith("Version "));
    EXPECT_TRUE(child<QLabel>(&splash, "Label1")->text().contains("TarnXml102"));
    EXPECT_FALSE(child<QWidget>(&splash, "Command1")->isVisible());

    // The picture slides up until its bottom edge sits on the frame's.
    auto* picture = child<QWidget>(&splash, "Image1");
    auto* frame = child<QWidget>(&splash, "Frame1");
    int steps = 0;
    while (splash.Timer1_Timer()) ++steps;
    EXPECT_GT(steps, 1);
    EXPECT_EQ(picture->geometry().bottom() + 1, frame->height() - 2);

    splash.setCloseButtonFlag(true);
    splash.show();
    EXPECT_TRUE(child<QWidget>(&splash, "Command1")->isVisible());
    saveShot(&splash, "frmSplash");
    click(&splash, "Command1");
    EXPECT_FALSE(splash.isVisible());
}

}  // namespace
}  // namespace tolvar::console::testing
