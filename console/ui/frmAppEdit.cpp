/*
 * Edits one application element of the settings document in three tabs (basic, notification, log).
 * SetData must run before exec: it reads the element into application_, fills the controls, and
 * for a new application shows back and next buttons instead of the save button. The detail dialogs
 * for notifications, alert texts and destinations change application_ directly, and only when they
 * report saving. save() validates, copies the controls into application_, writes into a deep copy
 * of the element and then copies its value back, adds a new application, saves the document and
 * writes the repeat minutes and the application's own restart command to the registry. The push
 * token lives in the machine store and is written as soon as it is made.
 */
#include "console/core/template_elements.h"
#include "console/ui/frmAppEdit.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "console/core/alert_settings.h"
#include "console/core/mSHBF.h"
#include "console/ui/ImageList.h"
#include "console/core/application_checks.h"
#include "console/core/console_errors.h"
#include "console/core/settings_model.h"
#include "console/ui/frmAlertTexts.h"
#include "console/ui/frmDestinations.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSystem.h"
#include "settings/push_tokens.h"
#include "settings/server_values.h"

namespace tolvar::console {

namespace {

// Recipient grid columns: 0 the name, 1 the address, 2 to 4 the send flags of the three
// notification kinds.
constexpr int kAddressColumn = 1;
constexpr int kFirstFlagColumn = 2;

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

frmAppEdit::frmAppEdit(ConsoleContext& context, SettingsDocument& settings, QWidget* parent)
    : QDialog(parent), context_(context), settings_(settings), folderBrowser_(context.folders) {
    setObjectName("frmAppEdit");
    setWindowTitle("アプリケーション設定");

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(kTabs);
    tabs_->addTab(buildBasicTab(), "基本設定");
    tabs_->addTab(buildNotificationTab(), "通知設定");
    tabs_->addTab(buildLogTab(), "ログ設定");
    // Each tab change enables only the new tab's page.
    connect(tabs_, &QTabWidget::currentChanged, this, &frmAppEdit::enableTab);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Index 1 is back and index 0 next; stepWizard and saveOrCancel read the same indexes.
    wizardButtons_[1] = new QPushButton("戻る", this);
    wizardButtons_[0] = new QPushButton("次へ", this);
    sheetButtons_[0] = new QPushButton("設定保存", this);
    sheetButtons_[1] = new QPushButton("キャンセル", this);
    for (int i = 0; i < 2; ++i) {
        wizardButtons_[i]->setObjectName(kWizardButtons[i]);
        sheetButtons_[i]->setObjectName(kSheetButtons[i]);
        connect(wizardButtons_[i], &QPushButton::clicked, this, [this, i] { stepWizard(i); });
        connect(sheetButtons_[i], &QPushButton::clicked, this, [this, i] { saveOrCancel(i); });
    }
    // Added left to right as back, next, save, cancel; with autoDefault off, none of them becomes
    // the default button on focus.
    for (auto* button : {wizardButtons_[1], wizardButtons_[0], sheetButtons_[0], sheetButtons_[1]}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    resize(620, 580);
    // Starts with only the first page enabled and the next button named for a middle tab.
    enableTab(0);
}

QWidget* frmAppEdit::buildBasicTab() {
    auto* frame = new QWidget;
    frame->setObjectName(kTabPages[0]);
    nameBox_ = new QLineEdit(frame);
    nameBox_->setObjectName(kNameBox);
    notifyIdBox_ = new QLineEdit(frame);
    notifyIdBox_->setObjectName(kNotifyIdBox);
    // Filled from application_.notifyId() in SetData and never typed.
    notifyIdBox_->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow("ｱﾌﾟﾘｹｰｼｮﾝ名", nameBox_);
    form->addRow("", new QLabel("(任意の名前に変更可能）", frame));
    form->addRow("監視ＩＤ", notifyIdBox_);
    pushPathBox_ = new QLineEdit(frame);
    pushPathBox_->setObjectName(kPushPathBox);
    // Shows "/push/" and the token once one exists; the placeholder shows when there is none.
    pushPathBox_->setReadOnly(true);
    pushPathBox_->setPlaceholderText("(未作成)");
    pushTokenButton_ = new QPushButton("作成", frame);
    pushTokenButton_->setObjectName(kMakePushTokenButton);
    pushTokenButton_->setAutoDefault(false);
    connect(pushTokenButton_, &QPushButton::clicked, this, &frmAppEdit::makePushToken);
    auto* pushRow = new QHBoxLayout;
    pushRow->addWidget(pushPathBox_);
    pushRow->addWidget(pushTokenButton_);
    form->addRow("HTTP ﾊｰﾄﾋﾞｰﾄ", pushRow);

    auto* program = new QGroupBox("無応答の通知で起動するプログラム", frame);
    program->setObjectName(kProgramFrame);
    programBox_ = new QLineEdit(program);
    programBox_->setObjectName(kProgramBox);
    programButton_ = new QPushButton("参照...", program);
    programButton_->setObjectName(kProgramButton);
    programButton_->setAutoDefault(false);
    connect(programButton_, &QPushButton::clicked, this, &frmAppEdit::browseProgram);
    auto* programRow = new QHBoxLayout(program);
    programRow->addWidget(programBox_);
    programRow->addWidget(programButton_);

    checkPanel_ = new CheckPanel(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->addLayout(form);
    layout->addWidget(checkPanel_);
    layout->addWidget(program);
    layout->addStretch();
    return frame;
}

QWidget* frmAppEdit::buildNotificationTab() {
    auto* frame = new QWidget;
    frame->setObjectName(kTabPages[1]);
    auto* kinds = new QGridLayout;
    const char* titles[3] = {"無応答の通知", "再起動後の通知", "定時状態の通知"};
    // k runs 1 to 3 because it is passed as the NotificationKind and indexes the button arrays;
    // the titles and grid rows use k - 1.
    for (int k = 1; k <= 3; ++k) {
        kinds->addWidget(new QLabel(titles[k - 1], frame), k - 1, 0);
        notificationButtons_[k] = new QPushButton("詳細...", frame);
        notificationButtons_[k]->setObjectName(kNotificationButtons[k]);
        notificationButtons_[k]->setAutoDefault(false);
        connect(notificationButtons_[k], &QPushButton::clicked, this, [this, k] { editNotification(k); });
        kinds->addWidget(notificationButtons_[k], k - 1, 1);
    }
    kinds->addWidget(new QLabel("その他の通知", frame), 3, 0);
    auto* alertTextsButton = new QPushButton("詳細...", frame);
    alertTextsButton->setObjectName(kAlertTextsButton);
    alertTextsButton->setAutoDefault(false);
    alertTextsButton->setToolTip("繰り返し、再起動の実行、回復、まとめ、確認、保守の終了、失敗の報告の件名と本文");
    connect(alertTextsButton, &QPushButton::clicked, this, &frmAppEdit::editAlertTexts);
    kinds->addWidget(alertTextsButton, 3, 1);
    // Kept in the registry, where the engine reads it: not a part of the settings file.
    renotifyBox_ = new QSpinBox(frame);
    renotifyBox_->setObjectName(kRenotifyBox);
    // 0 shows the special text in place of a number and means no repeat; the top comes from
    // settings::kRenotifyMinutes.most.
    renotifyBox_->setRange(0, static_cast<int>(settings::kRenotifyMinutes.most));
    renotifyBox_->setSuffix(" 分");
    renotifyBox_->setSpecialValueText("しない");
    renotifyBox_->setToolTip("応答なしが続く間、この間隔で通知を繰り返します (確認済みにすると止まります)");
    kinds->addWidget(new QLabel("無応答の再通知", frame), 4, 0);
    kinds->addWidget(renotifyBox_, 4, 1);
    // In the registry too; empty: the machine's (システム設定).
    restartCommandBox_ = new QLineEdit(frame);
    restartCommandBox_->setObjectName(kRestartCommandBox);
    restartCommandBox_->setToolTip("このｱﾌﾟﾘｹｰｼｮﾝだけの再起動ｺﾏﾝﾄﾞ。空ならｼｽﾃﾑ設定の再起動ｺﾏﾝﾄﾞを使います");
    kinds->addWidget(new QLabel("再起動ｺﾏﾝﾄﾞ", frame), 5, 0);
    // The box spans two columns, and column 2 takes the spare width.
    kinds->addWidget(restartCommandBox_, 5, 1, 1, 2);
    kinds->setColumnStretch(2, 1);

    recipients_ = new QTableWidget(0, 5, frame);
    recipients_->setObjectName(kRecipients);
    recipients_->setHorizontalHeaderLabels({"名前", "ﾒｰﾙｱﾄﾞﾚｽ", "無応答", "再起動後", "定時状態"});
    recipients_->horizontalHeader()->setSectionResizeMode(kAddressColumn, QHeaderView::Stretch);
    recipients_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Any edit reaches keepInputRow, which adds a new empty row once the last row is used; rows
    // filled by addRecipientRow are kept out by its signal blocker.
    connect(recipients_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { keepInputRow(item->row()); });
    connect(recipients_, &QTableWidget::customContextMenuRequested, this, &frmAppEdit::showRecipientMenu);

    recipientMenu_ = new QMenu("ﾒｰﾙ", this);
    recipientMenu_->setObjectName(kRecipientMenu);
    deleteRecipientAction_ = recipientMenu_->addAction("削除");
    deleteRecipientAction_->setObjectName(kDeleteRecipient);
    connect(deleteRecipientAction_, &QAction::triggered, this, &frmAppEdit::deleteRecipient);

    mailServerButton_ = new QPushButton("ﾒｰﾙｻｰﾊﾞ設定...", frame);
    mailServerButton_->setObjectName(kMailServerButton);
    mailServerButton_->setAutoDefault(false);
    connect(mailServerButton_, &QPushButton::clicked, this, &frmAppEdit::editMailServer);
    auto* destinationsButton = new QPushButton("通知先...", frame);
    destinationsButton->setObjectName(kDestinationsButton);
    destinationsButton->setAutoDefault(false);
    destinationsButton->setToolTip("Alertmanager、PagerDuty、Teams、Discord、Telegram、ntfy、ﾃﾝﾌﾟﾚｰﾄ");
    connect(destinationsButton, &QPushButton::clicked, this, &frmAppEdit::editDestinations);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("（通知先の削除は右クリックで「削除」を選択してください）", frame));
    bottom->addStretch();
    bottom->addWidget(destinationsButton);
    bottom->addWidget(mailServerButton_);

    auto* webhooks = new QGroupBox("Webhook の通知先 URL (1 行に 1 つ)", frame);
    webhooks->setObjectName(kWebhookFrame);
    webhookBox_ = new QPlainTextEdit(webhooks);
    webhookBox_->setObjectName(kWebhookBox);
    webhookBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    webhookBox_->setTabChangesFocus(true);
    // Five lines show, with room for the scroll bar that long URLs bring.
    webhookBox_->setFixedHeight(5 * webhookBox_->fontMetrics().lineSpacing() + 2 * webhookBox_->frameWidth() +
                                2 * static_cast<int>(webhookBox_->document()->documentMargin()) +
                                webhookBox_->horizontalScrollBar()->sizeHint().height());
    (new QVBoxLayout(webhooks))->addWidget(webhookBox_);

    auto* layout = new QVBoxLayout(frame);
    layout->addLayout(kinds);
    layout->addWidget(new QLabel("通知先ﾒｰﾙｱﾄﾞﾚｽ一覧", frame));
    layout->addWidget(recipients_);
    layout->addLayout(bottom);
    layout->addWidget(webhooks);
    return frame;
}

QWidget* frmAppEdit::buildLogTab() {
    auto* frame = new QWidget;
    frame->setObjectName(kTabPages[2]);
    saveLogBox_ = new QCheckBox("ﾌｧｲﾙに保存", frame);
    saveLogBox_->setObjectName(kSaveLogBox);
    // The log controls follow the check box as it changes.
    connect(saveLogBox_, &QCheckBox::toggled, this, &frmAppEdit::enableLogControls);
    logKindBox_ = new QComboBox(frame);
    logKindBox_->setObjectName(kLogKindBox);
    // Item order matches JournalContent, which SetData and save cast to and from the index.
    logKindBox_->addItems({"すべてのログを保存", "エラーログのみ保存"});
    logKindBox_->setCurrentIndex(0);

    periodFrame_ = new QGroupBox("新規ﾛｸﾞ期間", frame);
    periodFrame_->setObjectName(kPeriodFrame);
    auto* periods = new QHBoxLayout(periodFrame_);
    const char* captions[3] = {"毎日", "毎週", "毎月"};
    for (int i = 0; i < 3; ++i) {
        periodOptions_[i] = new QRadioButton(captions[i], periodFrame_);
        periodOptions_[i]->setObjectName(kPeriodOptions[i]);
        // Radio buttons take focus only on a click, so Tab passes over them.
        periodOptions_[i]->setFocusPolicy(Qt::ClickFocus);
        periods->addWidget(periodOptions_[i]);
    }
    periods->addStretch();

    logFolderLabel_ = new QLabel("保存ﾃﾞｨﾚｸﾄﾘ", frame);
    logFolderLabel_->setObjectName(kLogFolderLabel);
    logFolderBox_ = new QLineEdit(frame);
    logFolderBox_->setObjectName(kLogFolderBox);
    logFolderButton_ = new QPushButton("参照...", frame);
    logFolderButton_->setObjectName(kLogFolderButton);
    logFolderButton_->setAutoDefault(false);
    connect(logFolderButton_, &QPushButton::clicked, this, &frmAppEdit::browseLogFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(logFolderLabel_);
    folderRow->addWidget(logFolderBox_);
    folderRow->addWidget(logFolderButton_);

    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(saveLogBox_);
    layout->addWidget(logKindBox_);
    layout->addWidget(periodFrame_);
    layout->addLayout(folderRow);
    layout->addStretch();
    return frame;
}

void frmAppEdit::SetData(const tolvar::xml::ElementRef& element, bool isNew) {
    target_ = element;
    application_ = ReadApplication(element);
    isNew_ = isNew;

    // A new application gets back and next buttons and no save button; cancel shows in both modes.
    wizardButtons_[0]->setVisible(isNew);
    wizardButtons_[1]->setVisible(isNew);
    sheetButtons_[0]->setVisible(!isNew);
    // Goes back one tab from the current one and reruns enableTab, so a dialog still on the first
    // tab only gets its pages and button text refreshed.
    stepWizard(1);

    const std::string notifyId = application_.notifyId();
    nameBox_->setText(qs(application_.name));
    notifyIdBox_->setText(qs(notifyId));
    programBox_->setText(qs(application_.batchPath));
    checkPanel_->setCheck(application_.check);
    showPushPath();

    const JournalOptions& journal = application_.journal;
    saveLogBox_->setChecked(journal.saveToFile);
    logKindBox_->setCurrentIndex(static_cast<int>(journal.content));
    const int period = static_cast<int>(journal.period);
    // A period outside 0 to 2 leaves no button checked, and save then stores Daily.
    if (period >= 0 && period < 3) periodOptions_[period]->setChecked(true);
    logFolderBox_->setText(qs(journal.folder));

    // Blocked so that rebuilding the grid does not reach keepInputRow.
    const QSignalBlocker blocker(recipients_);
    recipients_->setRowCount(0);
    for (const auto& row : application_.recipients) addRecipientRow(row);
    // The last row is always an empty one for input; the context menu and delete both skip it.
    addRecipientRow({});

    QStringList urls;
    for (const auto& url : application_.webhooks) urls << qs(url);
    webhookBox_->setPlainText(urls.join('\n'));
    // A store that cannot be read shows no repeat; saving then says why.
    renotifyBox_->setValue(0);
    // A new application has no stored repeat minutes or restart command yet, so only an existing
    // one reads them; the placeholder shows the machine-wide restart command in either case.
    try {
        if (!isNew) {
            renotifyBox_->setValue(static_cast<int>(readRenotifyMinutes(context_.registry.localMachine(), application_.id)));
            restartCommandBox_->setText(qs(readOwnRestartCommand(context_.registry.localMachine(), application_.id)));
        }
        restartCommandBox_->setPlaceholderText(qs(readRestartCommand(context_.registry.localMachine())));
    } catch (const std::exception&) {
    }

    // Called directly because setChecked emits toggled only when the state changes.
    enableLogControls();
    // A new application's name starts as its monitor id.
    if (isNew) nameBox_->setText(qs(notifyId));
}

void frmAppEdit::addRecipientRow(const Recipient& row) {
    // Blocked so that filling the new row does not reach keepInputRow and add rows while one is
    // being added.
    const QSignalBlocker blocker(recipients_);
    const int r = recipients_->rowCount();
    recipients_->insertRow(r);
    auto* name = new QTableWidgetItem(ImageList1("manager"), qs(row.name));
    recipients_->setItem(r, 0, name);
    recipients_->setItem(r, kAddressColumn, new QTableWidgetItem(qs(row.address)));
    for (int k = 0; k < 3; ++k) {
        auto* flag = new QTableWidgetItem;
        // Without ItemIsEditable the flag cells change only by their check box.
        flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        flag->setCheckState(row.sendMail[k] ? Qt::Checked : Qt::Unchecked);
        recipients_->setItem(r, kFirstFlagColumn + k, flag);
    }
}

// Returns every row, the empty input row included; a missing cell reads as empty text or
// unchecked.
std::vector<Recipient> frmAppEdit::recipientRows() const {
    std::vector<Recipient> rows;
    auto text = [this](int r, int c) {
        auto* item = recipients_->item(r, c);
        return item ? item->text().toStdString() : std::string();
    };
    for (int r = 0; r < recipients_->rowCount(); ++r) {
        Recipient row{text(r, 0), text(r, kAddressColumn), {}};
        for (int k = 0; k < 3; ++k) {
            auto* flag = recipients_->item(r, kFirstFlagColumn + k);
            row.sendMail[k] = flag && flag->checkState() == Qt::Checked;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> frmAppEdit::webhookLines() const {
    std::vector<std::string> urls;
    for (const QString& line : webhookBox_->toPlainText().split('\n')) {
        const QString url = line.trimmed();
        if (!url.isEmpty()) urls.push_back(url.toStdString());
    }
    return urls;
}

// Stops at the first URL that isEmpty-free isWebhookUrl rejects, shows the notification tab with
// the box focused and a message, and returns false; an empty list passes.
bool frmAppEdit::webhooksPass(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (isWebhookUrl(url)) continue;
        tabs_->setCurrentIndex(1);
        webhookBox_->setFocus();
        context_.messages.show("Webhook の URL「" + url + "」が正しくありません。\r\n" +
                                   "http:// または https:// で始まる URL を指定してください。",
                               MsgButtons::OK, MsgIcon::Exclamation);
        return false;
    }
    return true;
}

void frmAppEdit::enableTab(int tab) {
    for (int i = 0; i < tabs_->count(); ++i) tabs_->widget(i)->setEnabled(i == tab);
    // The last tab turns the next button into the finish button, which makes stepWizard save.
    wizardButtons_[0]->setText(tab == 2 ? "完了" : "次へ");
    wizardButtons_[1]->setEnabled(tab != 0);
}

void frmAppEdit::stepWizard(int index) {
    const int tab = tabs_->currentIndex();
    // Index 1 steps back; going forward relies on currentChanged to call enableTab.
    if (index == 1) {
        if (tab > 0) tabs_->setCurrentIndex(tab - 1);
        // Called even when no tab changed, as on the first tab, where currentChanged is not
        // emitted.
        enableTab(tabs_->currentIndex());
        return;
    }
    // Forward from the last tab saves instead of moving.
    if (tab < 2) {
        tabs_->setCurrentIndex(tab + 1);
    } else {
        save();
    }
}

void frmAppEdit::saveOrCancel(int index) {
    if (index == 0) {
        save();
    } else {
        reject();
    }
}

void frmAppEdit::editNotification(int kind) {
    frmMessage details(context_.messages, this);
    try {
        // A reference into application_, so the dialog's settings replace it only when it reports
        // saving; failures are shown, not raised.
        auto& notification = application_.notification(static_cast<NotificationKind>(kind));
        details.SetData(notification, kind);
        details.move(pos());
        details.exec();
        if (details.SaveFlag()) notification = details.Settings();
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
}

void frmAppEdit::editAlertTexts() {
    frmAlertTexts texts(application_.alertTexts, this);
    texts.move(pos());
    texts.exec();
    // Only a saved dialog replaces the texts; cancel keeps application_ as it was.
    if (texts.SaveFlag()) application_.alertTexts = texts.Texts();
}

void frmAppEdit::editDestinations() {
    // The test program is looked for next to the console's own executable.
    const std::string testProgram = QCoreApplication::applicationDirPath().toStdString() + "/tolvar-notify";
    frmDestinations destinations(application_.destinations, application_.notifyId(), testProgram, context_.messages, this);
    destinations.exec();
    if (destinations.SaveFlag()) application_.destinations = destinations.Destinations();
}

void frmAppEdit::editMailServer() {
    try {
        // Works on the document's file directly; nothing of it goes into application_.
        frmSystem mailServer(context_, settings_.Document().FilePath(), this);
        mailServer.exec();
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
}

void frmAppEdit::browseLogFolder() {
    auto& browser = folderBrowser_;
    browser.BrowseTitle = "ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。";
    browser.BrowseOwner = winId();
    browser.BrowseFlags = mSHBF::BIF_RETURNONLYFSDIRS;
    const std::string folder = browser.BrowseForFolder();
    // An empty result leaves the folder as it was.
    if (!folder.empty()) logFolderBox_->setText(qs(folder));
}

void frmAppEdit::browseProgram() {
    // Starts from the path already typed; an empty result means the dialog was cancelled.
    const QString file = QFileDialog::getOpenFileName(this, QString(), programBox_->text());
    if (!file.isEmpty()) programBox_->setText(file);
}

// The path of the web server's push URL; the token is the application's secret.
void frmAppEdit::showPushPath() {
    try {
        const auto token = settings::pushTokenOf(context_.places.machineStore, application_.notifyId());
        // No token shows an empty box, so its placeholder appears.
        pushPathBox_->setText(token ? qs("/push/" + *token) : QString());
    } catch (const std::exception& error) {
        // On a store that cannot be read the box is cleared and the error shown.
        pushPathBox_->clear();
        context_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
    }
}

void frmAppEdit::makePushToken() {
    try {
        const std::string id = application_.notifyId();
        // With a token already made, anything but Yes keeps it, since a new token makes the old
        // URL stop working.
        if (settings::pushTokenOf(context_.places.machineStore, id) &&
            context_.messages.show("HTTP ﾊｰﾄﾋﾞｰﾄの URL を作り直すと、今の URL は使えなくなります。\r\n作り直しますか？",
                                   MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
            return;
        // The token is made and stored at once, whether or not the dialog is saved later.
        pushPathBox_->setText(qs("/push/" + settings::makePushToken(context_.places.machineStore, id)));
    } catch (const std::exception& error) {
        context_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
    }
}

void frmAppEdit::enableLogControls() {
    const bool on = saveLogBox_->isChecked();
    // Every log control follows the save-to-file box, the radio buttons as well as their frame.
    for (QWidget* control : std::initializer_list<QWidget*>{logKindBox_, periodFrame_, periodOptions_[0], periodOptions_[1], periodOptions_[2],
                                                            logFolderLabel_, logFolderBox_, logFolderButton_}) {
        control->setEnabled(on);
    }
}

// Adds an input row only when the last row was edited and the row above it has an address: with
// rows "a@x" and the input row, an edit to the input row gives rowCount 2, last 1, and row 0 has
// an address, so a new row is added.
void frmAppEdit::keepInputRow(int row) {
    const int last = recipients_->rowCount() - 1;
    if (row != last) return;
    if (last >= 1) {
        auto* address = recipients_->item(last - 1, kAddressColumn);
        if (!address || address->text().isEmpty()) return;
    }
    addRecipientRow({});
}

void frmAppEdit::showRecipientMenu(const QPoint& position) {
    const int row = recipients_->rowAt(position.y());
    // No menu over empty space or the input row, so the input row is never deleted.
    if (row < 0 || row == recipients_->rowCount() - 1) return;
    // Making the clicked row current is what deleteRecipient removes.
    recipients_->setCurrentCell(row, 0);
    recipientMenu_->popup(recipients_->viewport()->mapToGlobal(position));
}

void frmAppEdit::deleteRecipient() {
    const int row = recipients_->currentRow();
    // The empty row at the end stays for input.
    if (row >= 0 && row < recipients_->rowCount() - 1) recipients_->removeRow(row);
}

// Checks everything before changing application_; any failure shows a message, returns false and
// leaves the dialog open.
bool frmAppEdit::save() {
    try {
        const AppEditInput input{nameBox_->text().toStdString(), saveLogBox_->isChecked(), logFolderBox_->text().toStdString()};
        // On a bad field the callback shows the first tab for the name and the log tab for the
        // folder, and focuses that box.
        const bool valid = ValidateApplicationSettings(context_, input, [this](AppEditField field) {
            tabs_->setCurrentIndex(field == AppEditField::Name ? 0 : 2);
            (field == AppEditField::Name ? nameBox_ : logFolderBox_)->setFocus();
        });
        if (!valid || !webhooksPass(webhookLines())) return false;
        // Checked after the name, folder and webhooks, so those faults are shown first.
        if (const auto problem = checkPanel_->problem()) {
            tabs_->setCurrentIndex(0);
            problem->second->setFocus();
            context_.messages.show(problem->first, MsgButtons::OK, MsgIcon::Exclamation);
            return false;
        }
    } catch (const std::exception& error) {
        context_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
        return false;
    }

    try {
        application_.name = nameBox_->text().toStdString();
        application_.batchPath = programBox_->text().toStdString();
        application_.check = checkPanel_->check();
        JournalOptions& journal = application_.journal;
        journal.saveToFile = saveLogBox_->isChecked();
        journal.content = static_cast<JournalContent>(logKindBox_->currentIndex());
        // Daily unless a checked button says otherwise.
        journal.period = JournalPeriod::Daily;
        for (int i = 0; i < 3; ++i) {
            if (periodOptions_[i]->isChecked()) journal.period = static_cast<JournalPeriod>(i);
        }
        journal.folder = logFolderBox_->text().toStdString();

        recipients_->setCurrentIndex(QModelIndex());  // ends an edit in progress
        application_.recipients = recipientRows();
        application_.webhooks = webhookLines();
        mailFlag_ = !application_.recipients.empty();  // the grid had a row, if only the one for input

        // Written to a copy first, so that a failure leaves the element as it was.
        const auto working = DeepCopyElement(target_);
        // The written copy takes the "Admin" child of the template's initial element.
        WriteApplication(working, application_, requireTemplateChild(settings_.InitializeElement, "Admin"));
        // Set once the element's value is replaced, before the document and registry are written.
        saveFlag_ = true;
        // Only now does the document's own element change.
        target_->SetValue(working->value());
        // A save that failed earlier may already have added it.
        if (isNew_ && !target_->Parent()) AddApplication(settings_.ApplicationsElement, target_, application_.id);
        // The registry is written only after the document is saved; if either write fails, a later
        // press writes everything again.
        settings_.Save();
        writeRenotifyMinutes(context_.registry.localMachine(), application_.id,
                             static_cast<std::uint32_t>(renotifyBox_->value()));
        writeOwnRestartCommand(context_.registry.localMachine(), application_.id,
                               restartCommandBox_->text().trimmed().toStdString());
    } catch (const std::exception& error) {
        context_.messages.show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
        return false;
    }
    // Reached only when every write succeeded.
    accept();
    return true;
}

}  // namespace tolvar::console
