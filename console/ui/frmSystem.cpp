/*
 * Edits the machine's mail server, its encryption and login, the restart command and the
 * machine-wide alert settings. The constructor builds the frames, then loads each value from the
 * registry, leaving a box empty when its store cannot be read. OK runs fieldsPass, securityPasses
 * and alertPasses in turn; with a restart command it checks that command on a worker thread, OK
 * and cancel disabled until the answer comes back, before save. save writes every value and
 * accepts, or shows the error and keeps the dialog open. Machine destinations are read only when
 * their button is first used and written only if edited.
 */
#include "console/ui/frmSystem.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <thread>

#include "console/core/alert_settings.h"
#include "console/core/clsGlobFun.h"
#include "console/ui/ControlText.h"
#include "console/core/console_errors.h"
#include "console/core/machine_destinations.h"
#include "console/core/mail_server.h"
#include "console/ui/frmDestinations.h"
#include "console/ui/ok_cancel_row.h"
#include "channel/mqtt/remote_servers.h"
#include "platform/restart_command.h"
#include "settings/registry_names.h"
#include "settings/server_values.h"

namespace tolvar::console {

frmSystem::frmSystem(ConsoleContext& context, std::string settingsFile, QWidget* parent)
    : QDialog(parent), context_(context), settingsFile_(std::move(settingsFile)) {
    setObjectName("frmSystem");
    setWindowTitle("ﾒｰﾙｻｰﾊﾞｰ設定");
    auto* frame = new QGroupBox("ﾒｰﾙ送信の設定", this);
    frame->setObjectName(kFrame);
    auto* form = new QFormLayout(frame);
    const char* labels[3] = {"SMTPｻｰﾊﾞｰIP", "送信者ﾒｰﾙｱﾄﾞﾚｽ", "ﾎﾟｰﾄ番号"};
    for (int i = 0; i < 3; ++i) {
        fieldBoxes_[i] = new QLineEdit(frame);
        fieldBoxes_[i]->setObjectName(kFieldBoxes[i]);
        fieldBoxes_[i]->setMinimumWidth(260);
    }
    // Rows go host, port, sender, while the array indexes stay 0 host, 1 sender, 2 port, as
    // loading and saving use them.
    form->addRow(labels[0], fieldBoxes_[0]);
    form->addRow(labels[2], fieldBoxes_[2]);
    form->addRow(labels[1], fieldBoxes_[1]);

    // okOrCancel takes 0 for OK and 1 for cancel.
    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) { okOrCancel(ok ? 0 : 1); });
    buttons_[0] = buttons.ok;
    buttons_[1] = buttons.cancel;
    buttons_[0]->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(buildSecurityFrame());
    auto* restart = new QGroupBox("応答がないときの再起動", this);
    auto* restartForm = new QFormLayout(restart);
    restartCommandBox_ = new QLineEdit(restart);
    restartCommandBox_->setObjectName(kRestartCommandBox);
    restartCommandBox_->setToolTip("例: sudo -n /usr/bin/systemctl restart apache2");
    restartForm->addRow("再起動ｺﾏﾝﾄﾞ", restartCommandBox_);
    layout->addWidget(restart);
    layout->addWidget(buildAlertFrame());
    layout->addLayout(buttons.layout);

    // The two build calls above create the security and alert boxes, so loading must come after
    // them.
    const settings::MailServer server = ReadMailServer(context_.registry);
    fieldBoxes_[0]->setText(QString::fromStdString(server.host));
    fieldBoxes_[1]->setText(QString::fromStdString(server.sender));
    fieldBoxes_[2]->setText(QString::fromStdString(server.port));
    // A text that names no mode is shown, not taken for one: the engines send no mail with it.
    tlsBox_->setCurrentIndex(server.tls ? static_cast<int>(*server.tls) : -1);
    // The placeholder shows only with no selection, so it names the stored text that fits no mode.
    if (!server.tls) tlsBox_->setPlaceholderText(QString::fromStdString("使えない値「" + server.storedTls + "」"));
    userBox_->setText(QString::fromStdString(server.user));
    caFileBox_->setText(QString::fromStdString(server.caFile));
    passwordFileBox_->setText(QString::fromStdString(server.passwordFile));
    // A store that cannot be read shows empty, as the other values do; saving then says why.
    try {
        restartCommandBox_->setText(QString::fromStdString(settings::readRestartCommand(context_.registry.localMachine())));
    } catch (const std::exception&) {
    }
    try {
        const MachineAlertSettings alerts = readMachineAlertSettings(context_.registry.localMachine());
        machineNameBox_->setText(QString::fromStdString(alerts.machineName));
        // A missing value becomes the box's minimum, −1, shown as "既定"; save turns −1 back into no
        // value. A stored 30 shows as 30 分.
        quietBox_->setValue(alerts.quietMinutes ? static_cast<int>(*alerts.quietMinutes) : quietBox_->minimum());
        // As stored, usable or not: the check at the save says what is wrong.
        publicUrlBox_->setText(QString::fromStdString(
            context_.registry.localMachine().getString(settings::kRegKey, settings::kWebPublicUrlValue).value_or("")));
    } catch (const std::exception&) {
    }
}

void frmSystem::editDestinations() {
    // Only the first use reads the store; later uses start from the edited list, so edits from
    // several openings add up before OK.
    if (!destinationsEdited_) {
        try {
            machineDestinations_ = readMachineDestinationsToEdit(context_.registry.localMachine(), settingsFile_);
        } catch (const std::exception& error) {
            showCommandError(context_.messages, error);
            // On a failed read no dialog opens and destinationsEdited_ stays false, so save leaves
            // the stored list alone.
            return;
        }
    }
    frmDestinations dialog(machineDestinations_, "", "", context_.messages, this);
    dialog.exec();
    // Closing the destinations dialog without saving keeps the list as it was.
    if (!dialog.SaveFlag()) return;
    machineDestinations_ = dialog.Destinations();
    destinationsEdited_ = true;
}

QWidget* frmSystem::buildAlertFrame() {
    auto* frame = new QGroupBox("通知の共通設定", this);
    frame->setObjectName(kAlertFrame);
    machineNameBox_ = new QLineEdit(frame);
    machineNameBox_->setObjectName(kMachineNameBox);
    try {
        // If the machine name cannot be read the box simply has no placeholder.
        machineNameBox_->setPlaceholderText(QString::fromStdString(settings::localMachineName(context_.registry.localMachine())));
    } catch (const std::exception&) {
    }
    machineNameBox_->setToolTip("通知とﾌﾞﾛｰｶのﾄﾋﾟｯｸでこのﾏｼﾝを表す名前 (空: ﾎｽﾄ名)");
    quietBox_ = new QSpinBox(frame);
    quietBox_->setObjectName(kQuietBox);
    // −1 is the special "既定" value meaning no setting; 0 up to the bound are stored as minutes.
    quietBox_->setRange(-1, static_cast<int>(settings::kAlertQuietMinutes.most));
    quietBox_->setSpecialValueText("既定");
    quietBox_->setSuffix(" 分");
    quietBox_->setToolTip("無応答を通知した後この時間内の無応答は通知せず、時間が過ぎたときにまとめて通知します");
    publicUrlBox_ = new QLineEdit(frame);
    publicUrlBox_->setObjectName(kPublicUrlBox);
    publicUrlBox_->setPlaceholderText("例: https://status.example.jp/");
    publicUrlBox_->setToolTip("通知に付ける状況ﾍﾟｰｼﾞへのﾘﾝｸ (読む人が開く URL。空: ﾘﾝｸなし)");
    destinationsButton_ = new QPushButton("通知先...", frame);
    destinationsButton_->setObjectName(kDestinationsButton);
    // Without this, Enter in a field could press this button instead of the default OK.
    destinationsButton_->setAutoDefault(false);
    destinationsButton_->setToolTip("通知先を指定していないｱﾌﾟﾘｹｰｼｮﾝの通知先 (Alertmanager、PagerDuty、ﾁｬｯﾄ...)");
    connect(destinationsButton_, &QPushButton::clicked, this, &frmSystem::editDestinations);
    auto* form = new QFormLayout(frame);
    form->addRow("ﾏｼﾝ名", machineNameBox_);
    form->addRow("無応答の通知を抑える時間", quietBox_);
    form->addRow("状況ﾍﾟｰｼﾞの URL", publicUrlBox_);
    form->addRow("ﾏｼﾝの通知先", destinationsButton_);
    return frame;
}

bool frmSystem::alertPasses() {
    // Trimmed, as save stores it.
    const std::string problem = checkMachineName(machineNameBox_->text().trimmed().toStdString());
    if (!problem.empty()) {
        context_.messages.show(problem, MsgButtons::OK, MsgIcon::Exclamation);
        machineNameBox_->setFocus();
        return false;
    }
    const std::string url = publicUrlBox_->text().trimmed().toStdString();
    if (const std::string wrong = settings::webPublicUrlProblem(url); !wrong.empty()) {
        context_.messages.show("状況ﾍﾟｰｼﾞの URL「" + url + "」は" + wrong + "。", MsgButtons::OK, MsgIcon::Exclamation);
        publicUrlBox_->setFocus();
        return false;
    }
    // The engines would take a list beyond the bounds for none at all.
    if (destinationsEdited_ && (machineDestinations_.size() > settings::kMaxMachineDestinations ||
                                settings::destinationsText(machineDestinations_).size() > settings::kMaxDestinationsText)) {
        context_.messages.show("ﾏｼﾝの通知先は " + std::to_string(settings::kMaxMachineDestinations) + " 件、" +
                                   std::to_string(settings::kMaxDestinationsText / 1024) + " KB までです。",
                               MsgButtons::OK, MsgIcon::Exclamation);
        destinationsButton_->setFocus();
        return false;
    }
    return true;
}

QWidget* frmSystem::buildSecurityFrame() {
    auto* frame = new QGroupBox("暗号化と認証", this);
    frame->setObjectName(kSecurityFrame);
    tlsBox_ = new QComboBox(frame);
    tlsBox_->setObjectName(kTlsBox);
    tlsBox_->addItems({"なし", "STARTTLS", "最初から TLS"});
    userBox_ = new QLineEdit(frame);
    userBox_->setObjectName(kUserBox);
    // box is a reference, so the new line edit lands in the member passed in; the button's lambda
    // keeps a copy of that pointer.
    auto fileRow = [&](QLineEdit*& box, const char* boxName, const char* buttonName, const char* filter) {
        box = new QLineEdit(frame);
        box->setObjectName(boxName);
        auto* button = new QPushButton("参照...", frame);
        button->setObjectName(buttonName);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, box, filter] { browse(box, filter); });
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(button);
        return row;
    };
    auto* form = new QFormLayout(frame);
    form->addRow("暗号化", tlsBox_);
    form->addRow("ﾕｰｻﾞｰ名", userBox_);
    form->addRow("CAﾌｧｲﾙ", fileRow(caFileBox_, kCaFileBox, kCaFileButton, "証明書 (*.pem;*.crt)|*.pem;*.crt|すべて (*.*)|*.*"));
    form->addRow("ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ", fileRow(passwordFileBox_, kPasswordFileBox, kPasswordFileButton, "すべて (*.*)|*.*"));
    return frame;
}

void frmSystem::browse(QLineEdit* box, const char* filter) {
    // The file dialog starts from the path already in the box.
    const std::string file = context_.files.open({filter, {}, box->text().toStdString()});
    if (!file.empty()) box->setText(QString::fromStdString(file));
}

bool frmSystem::fieldsPass() {
    const clsGlobFun check(context_);
    const ControlText server(fieldBoxes_[0]), port(fieldBoxes_[2]), mail(fieldBoxes_[1]);
    try {
        // The && chain stops at the first field that fails, and an exception from a check also
        // counts as a failure.
        return check.CheckStrFun(&server, clsGlobFun::kFromControl, true, "SMTPｻｰﾊﾞｰIP", 1, 100) == 0 &&
               check.CheckStrFun(&port, clsGlobFun::kFromControl, true, "SMTPﾎﾟｰﾄ番号", 1, 50) == 0 &&
               check.CheckStrFun(&mail, clsGlobFun::kFromControl, true, "ﾒｰﾙｱﾄﾞﾚｽ", 1, 200, check.HalfLetter(), {},
                                 "@") == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The engine reads the files from its own folder, as its own account: only a
// full path names the file the administrator chose. A longer value would not
// read back from the registry.
bool frmSystem::securityPasses() {
    const clsGlobFun check(context_);
    const ControlText user(userBox_);
    try {
        if (check.CheckStrFun(&user, clsGlobFun::kFromControl, true, "ﾕｰｻﾞｰ名", 0, 200) != 0) return false;
        const std::pair<QLineEdit*, const char*> files[] = {{caFileBox_, "CAﾌｧｲﾙ"}, {passwordFileBox_, "ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ"}};
        for (const auto& [box, title] : files) {
            const ControlText path(box);
            if (check.CheckStrFun(&path, clsGlobFun::kFromControl, true, title, 0, 1000) != 0) return false;
            // An empty path passes; any other must start with '/': "/etc/ssl/ca.pem" passes,
            // "certs/ca.pem" is refused and gets the focus.
            if (!box->text().isEmpty() && !box->text().startsWith('/')) {
                context_.messages.show(std::string(title) + "は / で始まる絶対ﾊﾟｽで指定してください。", MsgButtons::OK,
                                       MsgIcon::Exclamation);
                box->setFocus();
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void frmSystem::okOrCancel(int index) {
    if (index == 1) {
        reject();
        return;
    }
    // The three checks run in this order and the first failure keeps the dialog open.
    if (!fieldsPass() || !securityPasses() || !alertPasses()) return;
    // An empty command needs no check and is saved empty.
    if (restartCommandBox_->text().trimmed().isEmpty()) {
        save();
    } else {
        checkRestartCommandThenSave();
    }
}

void frmSystem::checkRestartCommandThenSave() {
    // The text is read here on the GUI thread; the worker gets its own copy of argv.
    const std::vector<std::string> argv = splitCommandLine(restartCommandBox_->text().toStdString());
    // With OK and cancel disabled, no second check can start and the dialog cannot be left while
    // the worker runs.
    for (QPushButton* button : buttons_) button->setEnabled(false);
    // The QPointer becomes null if the dialog is destroyed first, and the queued call then does
    // nothing.
    QPointer<frmSystem> window(this);
    std::thread([window, argv] {
        const RestartRight right = restartRightOf(argv);
        // Queued with qApp as context, the lambda runs in the GUI thread's event loop, where
        // widgets may be touched.
        QMetaObject::invokeMethod(
            qApp, [window, right] {
                if (window) window->restartChecked(right.allowed, right.reason);
            },
            Qt::QueuedConnection);
    }).detach();
}

// The console's account is not the engine's: what this account may not run
// the engine's may, so the administrator decides.
void frmSystem::restartChecked(bool allowed, const std::string& reason) {
    for (QPushButton* button : buttons_) button->setEnabled(true);
    // An allowed command saves at once; a refused one saves only on Yes, and any other answer puts
    // the focus back on the command.
    if (!allowed && context_.messages.show("再起動ｺﾏﾝﾄﾞを確認してください: " + reason + "\r\nこのまま保存しますか?",
                                           MsgButtons::YesNo, MsgIcon::Exclamation) != MsgResult::Yes) {
        restartCommandBox_->setFocus();
        return;
    }
    save();
}

void frmSystem::save() {
    try {
        settings::MailServer server;
        server.host = fieldBoxes_[0]->text().toStdString();
        server.sender = fieldBoxes_[1]->text().toStdString();
        server.port = fieldBoxes_[2]->text().toStdString();
        // Index −1, left by a stored text that named no mode, saves no mode; 0, 1 and 2 become the
        // TlsMode values in the list's order.
        if (tlsBox_->currentIndex() >= 0) {
            server.tls = static_cast<mail::TlsMode>(tlsBox_->currentIndex());
        } else {
            server.tls = std::nullopt;
        }
        server.user = userBox_->text().toStdString();
        server.caFile = caFileBox_->text().toStdString();
        server.passwordFile = passwordFileBox_->text().toStdString();
        WriteMailServer(context_.registry, server);
        Registry& machine = context_.registry.localMachine();
        settings::writeRestartCommand(machine, restartCommandBox_->text().trimmed().toStdString());
        writeMachineAlertSettings(
            machine, {machineNameBox_->text().trimmed().toStdString(),
                      quietBox_->value() < 0 ? std::nullopt : std::optional(static_cast<std::uint32_t>(quietBox_->value()))});
        settings::writeWebPublicUrl(machine, publicUrlBox_->text().trimmed().toStdString());
        // Destinations go to the store only when edited in this dialog.
        if (destinationsEdited_) storeMachineDestinations(machine, settingsFile_, machineDestinations_);
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
        return;
    }
    // Reached only when every write above returned without throwing.
    accept();
}

}  // namespace tolvar::console
