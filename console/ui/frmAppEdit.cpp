#include "console/ui/frmAppEdit.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/core/clsProCommFun.h"
#include "console/core/mSHBF.h"
#include "console/core/message_box.h"
#include "console/ui/ImageList.h"
#include "console/core/application_checks.h"
#include "console/core/console_errors.h"
#include "console/core/settings_values.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSystem.h"

namespace tolvar::console {

namespace {

constexpr int kAddressColumn = 1;
constexpr int kFirstFlagColumn = 2;

QString qs(const std::string& text) { return QString::fromStdString(text); }

void showCommandError(const std::exception& error) {
    messageBox().show(commandErrorText(errorDescription(error)), MsgButtons::OK, MsgIcon::Critical);
}

}  // namespace

frmAppEdit::frmAppEdit(SettingsDocument& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setObjectName("frmAppEdit");
    setWindowTitle("アプリケーション設定");

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName("SSTab1");
    SSTab1->addTab(buildBasicTab(), "基本設定");
    SSTab1->addTab(buildNotificationTab(), "通知設定");
    SSTab1->addTab(buildLogTab(), "ログ設定");
    connect(SSTab1, &QTabWidget::currentChanged, this, &frmAppEdit::SSTab1_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Command4[1] = new QPushButton("戻る", this);
    Command4[0] = new QPushButton("次へ", this);
    Command3[0] = new QPushButton("設定保存", this);
    Command3[1] = new QPushButton("キャンセル", this);
    for (int i = 0; i < 2; ++i) {
        Command4[i]->setObjectName(QString("Command4_%1").arg(i));
        Command3[i]->setObjectName(QString("Command3_%1").arg(i));
        connect(Command4[i], &QPushButton::clicked, this, [this, i] { Command4_Click(i); });
        connect(Command3[i], &QPushButton::clicked, this, [this, i] { Command3_Click(i); });
    }
    for (auto* button : {Command4[1], Command4[0], Command3[0], Command3[1]}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    layout->addLayout(buttons);
    resize(620, 440);
    SSTab1_Click(0);
}

QWidget* frmAppEdit::buildBasicTab() {
    auto* frame = new QWidget;
    frame->setObjectName("Frame1_0");
    Text1_0 = new QLineEdit(frame);
    Text1_0->setObjectName("Text1_0");
    Text1_1 = new QLineEdit(frame);
    Text1_1->setObjectName("Text1_1");
    Text1_1->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow("ｱﾌﾟﾘｹｰｼｮﾝ名", Text1_0);
    form->addRow("", new QLabel("(任意の名前に変更可能）", frame));
    form->addRow("監視ＩＤ", Text1_1);

    auto* program = new QGroupBox("無応答の通知で起動するプログラム", frame);
    program->setObjectName("Frame2");
    Text3 = new QLineEdit(program);
    Text3->setObjectName("Text3");
    Command6 = new QPushButton("参照...", program);
    Command6->setObjectName("Command6");
    Command6->setAutoDefault(false);
    connect(Command6, &QPushButton::clicked, this, &frmAppEdit::Command6_Click);
    auto* programRow = new QHBoxLayout(program);
    programRow->addWidget(Text3);
    programRow->addWidget(Command6);

    auto* layout = new QVBoxLayout(frame);
    layout->addLayout(form);
    layout->addWidget(program);
    layout->addStretch();
    return frame;
}

QWidget* frmAppEdit::buildNotificationTab() {
    auto* frame = new QWidget;
    frame->setObjectName("Frame1_1");
    auto* kinds = new QGridLayout;
    const char* titles[3] = {"無応答の通知", "再起動後の通知", "定時状態の通知"};
    for (int k = 1; k <= 3; ++k) {
        kinds->addWidget(new QLabel(titles[k - 1], frame), k - 1, 0);
        Command1[k] = new QPushButton("詳細...", frame);
        Command1[k]->setObjectName(QString("Command1_%1").arg(k));
        Command1[k]->setAutoDefault(false);
        connect(Command1[k], &QPushButton::clicked, this, [this, k] { Command1_Click(k); });
        kinds->addWidget(Command1[k], k - 1, 1);
    }
    kinds->setColumnStretch(2, 1);

    DataTable1 = new QTableWidget(0, 5, frame);
    DataTable1->setObjectName("DataTable1");
    DataTable1->setHorizontalHeaderLabels({"名前", "ﾒｰﾙｱﾄﾞﾚｽ", "無応答", "再起動後", "定時状態"});
    DataTable1->horizontalHeader()->setSectionResizeMode(kAddressColumn, QHeaderView::Stretch);
    DataTable1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DataTable1, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { DataTable1_AfterEdit(item->row()); });
    connect(DataTable1, &QTableWidget::customContextMenuRequested, this, &frmAppEdit::DataTable1_ContextMenu);

    mnuMail = new QMenu("ﾒｰﾙ", this);
    mnuMail->setObjectName("mnuMail");
    mnuMailDelete = mnuMail->addAction("削除");
    mnuMailDelete->setObjectName("mnuMailDelete");
    connect(mnuMailDelete, &QAction::triggered, this, &frmAppEdit::mnuMailDelete_Click);

    Command2 = new QPushButton("ﾒｰﾙｻｰﾊﾞ設定...", frame);
    Command2->setObjectName("Command2");
    Command2->setAutoDefault(false);
    connect(Command2, &QPushButton::clicked, this, &frmAppEdit::Command2_Click);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("（通知先の削除は右クリックで「削除」を選択してください）", frame));
    bottom->addStretch();
    bottom->addWidget(Command2);

    auto* layout = new QVBoxLayout(frame);
    layout->addLayout(kinds);
    layout->addWidget(new QLabel("通知先ﾒｰﾙｱﾄﾞﾚｽ一覧", frame));
    layout->addWidget(DataTable1);
    layout->addLayout(bottom);
    return frame;
}

QWidget* frmAppEdit::buildLogTab() {
    auto* frame = new QWidget;
    frame->setObjectName("Frame1_2");
    Check2 = new QCheckBox("ﾌｧｲﾙに保存", frame);
    Check2->setObjectName("Check2");
    connect(Check2, &QCheckBox::toggled, this, &frmAppEdit::Check2_Click);
    Combo1 = new QComboBox(frame);
    Combo1->setObjectName("Combo1");
    Combo1->addItems({"すべてのログを保存", "エラーログのみ保存"});
    Combo1->setCurrentIndex(0);

    Frame3 = new QGroupBox("新規ﾛｸﾞ期間", frame);
    Frame3->setObjectName("Frame3");
    auto* periods = new QHBoxLayout(Frame3);
    const char* captions[3] = {"毎日", "毎週", "毎月"};
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(captions[i], Frame3);
        Option1[i]->setObjectName(QString("Option1_%1").arg(i));
        Option1[i]->setFocusPolicy(Qt::ClickFocus);
        periods->addWidget(Option1[i]);
    }
    periods->addStretch();

    Label4 = new QLabel("保存ﾃﾞｨﾚｸﾄﾘ", frame);
    Label4->setObjectName("Label4");
    Text2 = new QLineEdit(frame);
    Text2->setObjectName("Text2");
    Command5 = new QPushButton("参照...", frame);
    Command5->setObjectName("Command5");
    Command5->setAutoDefault(false);
    connect(Command5, &QPushButton::clicked, this, &frmAppEdit::Command5_Click);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Label4);
    folderRow->addWidget(Text2);
    folderRow->addWidget(Command5);

    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(Check2);
    layout->addWidget(Combo1);
    layout->addWidget(Frame3);
    layout->addLayout(folderRow);
    layout->addStretch();
    return frame;
}

void frmAppEdit::SetData(const tolvar::xml::ElementRef& element, bool isNew) {
    target_ = element;
    working_ = tolvar::xml::TarnXmlElement::Create();
    working_->SetValue(element->value());
    isNew_ = isNew;
    id_ = applicationId(working_);

    Command4[0]->setVisible(isNew);
    Command4[1]->setVisible(isNew);
    Command3[0]->setVisible(!isNew);
    Command4_Click(1);

    const std::string notifyId = clsProCommFun::instance().GetNotifyId(id_);
    Text1_0->setText(qs(childText(working_, {"Basic", "Name"})));
    Text1_1->setText(qs(notifyId));
    Text3->setText(qs(childText(working_, {"Basic", "BatchPath"})));

    Check2->setChecked(toInteger(childText(working_, {"Jounal", "FileSaveEnable"})) != 0);
    Combo1->setCurrentIndex(toInteger(childText(working_, {"Jounal", "FileSaveType"})));
    const int period = toInteger(childText(working_, {"Jounal", "SaveInterVal"}));
    if (period >= 0 && period < 3) Option1[period]->setChecked(true);
    Text2->setText(qs(childText(working_, {"Jounal", "FileDir"})));

    const QSignalBlocker blocker(DataTable1);
    DataTable1->setRowCount(0);
    for (const auto& row : ReadAdmins(working_)) addRecipientRow(row);
    addRecipientRow({});

    Check2_Click();
    if (isNew) Text1_0->setText(qs(notifyId));
}

void frmAppEdit::addRecipientRow(const RecipientRow& row) {
    const QSignalBlocker blocker(DataTable1);
    const int r = DataTable1->rowCount();
    DataTable1->insertRow(r);
    auto* name = new QTableWidgetItem(ImageList1("manager"), qs(row.name));
    DataTable1->setItem(r, 0, name);
    DataTable1->setItem(r, kAddressColumn, new QTableWidgetItem(qs(row.address)));
    for (int k = 0; k < 3; ++k) {
        auto* flag = new QTableWidgetItem;
        flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        flag->setCheckState(row.sendMail[k] == "1" ? Qt::Checked : Qt::Unchecked);
        DataTable1->setItem(r, kFirstFlagColumn + k, flag);
    }
}

std::vector<RecipientRow> frmAppEdit::recipientRows() const {
    std::vector<RecipientRow> rows;
    auto text = [this](int r, int c) {
        auto* item = DataTable1->item(r, c);
        return item ? item->text().toStdString() : std::string();
    };
    for (int r = 0; r < DataTable1->rowCount(); ++r) {
        RecipientRow row{text(r, 0), text(r, kAddressColumn), {}};
        for (int k = 0; k < 3; ++k) {
            auto* flag = DataTable1->item(r, kFirstFlagColumn + k);
            row.sendMail[k] = flag && flag->checkState() == Qt::Checked ? "1" : "0";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void frmAppEdit::SSTab1_Click(int tab) {
    for (int i = 0; i < SSTab1->count(); ++i) SSTab1->widget(i)->setEnabled(i == tab);
    Command4[0]->setText(tab == 2 ? "完了" : "次へ");
    Command4[1]->setEnabled(tab != 0);
}

void frmAppEdit::Command4_Click(int index) {
    const int tab = SSTab1->currentIndex();
    if (index == 1) {
        if (tab > 0) SSTab1->setCurrentIndex(tab - 1);
        SSTab1_Click(SSTab1->currentIndex());
        return;
    }
    if (tab < 2) {
        SSTab1->setCurrentIndex(tab + 1);
    } else {
        Save();
    }
}

void frmAppEdit::Command3_Click(int index) {
    if (index == 0) {
        Save();
    } else {
        reject();
    }
}

void frmAppEdit::Command1_Click(int kind) {
    frmMessage details(this);
    try {
        details.SetData(requireChild(requireChild(working_, "Calls"), kind), kind);
        details.move(pos());
        details.exec();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmAppEdit::Command2_Click() {
    try {
        frmSystem mailServer(this);
        mailServer.exec();
    } catch (const std::exception& error) {
        showCommandError(error);
    }
}

void frmAppEdit::Command5_Click() {
    auto& browser = mSHBF::instance();
    browser.BrowseTitle = "ﾛｸﾞﾌｧｲﾙの保存場所を指定してください。";
    browser.BrowseOwner = winId();
    browser.BrowseFlags = mSHBF::BIF_RETURNONLYFSDIRS;
    const std::string folder = browser.BrowseForFolder();
    if (!folder.empty()) Text2->setText(qs(folder));
}

void frmAppEdit::Command6_Click() {
    const QString file = QFileDialog::getOpenFileName(this, QString(), Text3->text());
    if (!file.isEmpty()) Text3->setText(file);
}

void frmAppEdit::Check2_Click() {
    const bool on = Check2->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{Combo1, Frame3, Option1[0], Option1[1], Option1[2],
                                                            Label4, Text2, Command5}) {
        control->setEnabled(on);
    }
}

void frmAppEdit::DataTable1_AfterEdit(int row) {
    const int last = DataTable1->rowCount() - 1;
    if (row != last) return;
    if (last >= 1) {
        auto* address = DataTable1->item(last - 1, kAddressColumn);
        if (!address || address->text().isEmpty()) return;
    }
    addRecipientRow({});
}

void frmAppEdit::DataTable1_ContextMenu(const QPoint& position) {
    const int row = DataTable1->rowAt(position.y());
    if (row < 0 || row == DataTable1->rowCount() - 1) return;
    DataTable1->setCurrentCell(row, 0);
    mnuMail->popup(DataTable1->viewport()->mapToGlobal(position));
}

void frmAppEdit::mnuMailDelete_Click() {
    const int row = DataTable1->currentRow();
    // The empty row at the end stays for input.
    if (row >= 0 && row < DataTable1->rowCount() - 1) DataTable1->removeRow(row);
}

bool frmAppEdit::Save() {
    try {
        const AppEditInput input{Text1_0->text().toStdString(), Check2->isChecked(), Text2->text().toStdString()};
        const bool valid = ValidateApplicationSettings(input, [this](AppEditField field) {
            SSTab1->setCurrentIndex(field == AppEditField::Name ? 0 : 2);
            (field == AppEditField::Name ? Text1_0 : Text2)->setFocus();
        });
        if (!valid) return false;
    } catch (const std::exception& error) {
        messageBox().show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
        return false;
    }

    try {
        setChildText(working_, {"Basic", "Name"}, Text1_0->text().toStdString());
        setChildText(working_, {"Basic", "BatchPath"}, Text3->text().toStdString());
        setChildText(working_, {"Jounal", "FileSaveEnable"}, Check2->isChecked() ? "1" : "0");
        setChildText(working_, {"Jounal", "FileSaveType"}, std::to_string(Combo1->currentIndex()));
        int period = 0;
        for (int i = 0; i < 3; ++i) {
            if (Option1[i]->isChecked()) period = i;
        }
        setChildText(working_, {"Jounal", "SaveInterVal"}, std::to_string(period));
        setChildText(working_, {"Jounal", "FileDir"}, Text2->text().toStdString());

        DataTable1->setCurrentIndex(QModelIndex());  // ends an edit in progress
        mailFlag_ = RebuildAdmins(working_, requireChild(settings_.InitializeElement, "Admin"), recipientRows());

        saveFlag_ = true;
        target_->SetValue(working_->value());
        // A save that failed earlier may already have added it.
        if (isNew_ && !target_->Parent()) AddApplication(settings_.ApplicationsElement, target_, id_);
        settings_.Save();
    } catch (const std::exception& error) {
        messageBox().show(errorDescription(error), MsgButtons::OK, MsgIcon::None);
        return false;
    }
    accept();
    return true;
}

}  // namespace tolvar::console
