// The notification dialog, the mail server dialog and the about window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "console/core/clsProCommFun.h"
#include "console/ui/cltSelMin.h"
#include "console/core/settings_model.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSplash.h"
#include "console/ui/frmSystem.h"
#include "tests/support/console_fixture.h"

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
    frmMessage dialog(box);
    dialog.SetData(ReadNotification(call(3)), 3);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "定時状態");
    auto* selector = child<cltSelMin>(&dialog, frmMessage::kIntervalSelector);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->Value(), 60);
    EXPECT_EQ(selector->Caption(), "通知間隔");
    saveShot(&dialog, "frmMessage");

    auto* count = child<QLineEdit>(&dialog, frmMessage::kLineCountBox);
    for (const char* refused : {"0", ""}) {
        count->setText(refused);
        click(&dialog, frmMessage::kOkButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.SaveFlag());
    }
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, "ログ内容を追加する場合、ログ行数は１行以上設定してください。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);

    count->setText("20");
    selector->setValue(15);
    selector->setValue(61);  // out of range: unchanged
    child<QLineEdit>(&dialog, frmMessage::kSubjectBox)->setText("新しい件名");
    child<QPlainTextEdit>(&dialog, frmMessage::kBodyBox)->setPlainText("一行目\n二行目");
    click(&dialog, frmMessage::kOkButton);
    EXPECT_TRUE(dialog.SaveFlag());
    EXPECT_FALSE(dialog.isVisible());
    WriteNotification(call(3), dialog.Settings());
    EXPECT_EQ(childText(call(3), {"Log", "MaxLine"}), "20");
    EXPECT_EQ(childText(call(3), {"MailSubject"}), "新しい件名");
    EXPECT_EQ(childText(call(3), {"MailBody"}), "一行目\r\n二行目");
    EXPECT_EQ(childText(call(3), {"Options", 1}), "15");
}

TEST_F(NotificationDialog, KindsHideWhatTheyDoNotUseAndCancelKeepsTheElement) {
    {
        frmMessage dialog(box);
        dialog.SetData(ReadNotification(call(2)), 2);
        dialog.show();
        EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kLogFrame)->isVisible());
        EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kIntervalSelector)->isVisible());
    }
    const NotificationSettings before = ReadNotification(call(1));
    frmMessage dialog(box);
    dialog.SetData(before, 1);
    dialog.show();
    EXPECT_TRUE(child<QWidget>(&dialog, frmMessage::kLogFrame)->isVisible());
    EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kIntervalSelector)->isVisible());
    child<QCheckBox>(&dialog, frmMessage::kAddLogBox)->setChecked(false);
    EXPECT_FALSE(child<QWidget>(&dialog, frmMessage::kLineCountBox)->isEnabled());
    child<QLineEdit>(&dialog, frmMessage::kSubjectBox)->setText("changed");
    click(&dialog, frmMessage::kCancelButton);
    EXPECT_FALSE(dialog.SaveFlag());
    EXPECT_EQ(dialog.Settings(), before);
}

TEST_F(ConsoleFixture, MailServerDialogChecksInOrderAndStoresTheTexts) {
    frmSystem dialog(console.context);
    dialog.show();
    auto* server = child<QLineEdit>(&dialog, frmSystem::kServerBox);
    auto* sender = child<QLineEdit>(&dialog, frmSystem::kSenderBox);
    auto* port = child<QLineEdit>(&dialog, frmSystem::kPortBox);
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
        click(&dialog, frmSystem::kOkButton);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.message);
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), "");

    server->setText(" 127.0.0.1");
    port->setText("2525");
    sender->setText("admin@example.jp");
    saveShot(&dialog, "frmSystem");
    click(&dialog, frmSystem::kOkButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(clsProCommFun(console.registry).SmtpIp(), " 127.0.0.1");
    EXPECT_EQ(clsProCommFun(console.registry).SmtpPort(), "2525");
    EXPECT_EQ(clsProCommFun(console.registry).AdminMail(), "admin@example.jp");

    frmSystem cancelled(console.context);
    child<QLineEdit>(&cancelled, frmSystem::kPortBox)->setText("99");
    click(&cancelled, frmSystem::kCancelButton);
    EXPECT_EQ(clsProCommFun(console.registry).SmtpPort(), "2525");
}

TEST_F(ConsoleFixture, MailServerDialogStaysOpenWhenTheSettingsCannotBeStored) {
    // Its registry lies below a plain file, where no store can be made.
    ::tolvar::testing::writeBytes(appPath + "plain", "x");
    RegistryRoots unusable(appPath + "plain/registry");
    ConsoleContext broken{unusable,      console.services, box, console.folders, console.files, console.clock,
                          console.context.places};
    frmSystem dialog(broken);
    dialog.show();
    child<QLineEdit>(&dialog, frmSystem::kServerBox)->setText("mail.example.jp");
    child<QLineEdit>(&dialog, frmSystem::kSenderBox)->setText("admin@example.jp");
    click(&dialog, frmSystem::kOkButton);

    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text.rfind("システムエラーが発生しました。\r\n", 0), 0u);
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(SplashWindow, ShowsTitleAndVersionAndClosesOnlyAsTheAboutWindow) {
    frmSplash splash;
    splash.show();
    EXPECT_EQ(child<QLabel>(&splash, frmSplash::kProductName)->text(), "トルバーモニター");
    EXPECT_TRUE(child<QLabel>(&splash, frmSplash::kVersion)->text().startsWith("Version "));
    EXPECT_TRUE(child<QLabel>(&splash, frmSplash::kCredits)->text().contains("TarnXml102"));
    EXPECT_FALSE(child<QWidget>(&splash, frmSplash::kCloseButton)->isVisible());

    // The picture slides up until its bottom edge sits on the frame's.
    auto* picture = child<QWidget>(&splash, frmSplash::kPicture);
    auto* frame = child<QWidget>(&splash, frmSplash::kPictureFrame);
    int steps = 0;
    while (splash.Timer1_Timer()) ++steps;
    EXPECT_GT(steps, 1);
    EXPECT_EQ(picture->geometry().bottom() + 1, frame->height() - 2);

    splash.setCloseButtonFlag(true);
    splash.show();
    EXPECT_TRUE(child<QWidget>(&splash, frmSplash::kCloseButton)->isVisible());
    saveShot(&splash, "frmSplash");
    click(&splash, frmSplash::kCloseButton);
    EXPECT_FALSE(splash.isVisible());
}

}  // namespace
}  // namespace tolvar::console::testing
