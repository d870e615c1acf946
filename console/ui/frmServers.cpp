/*
 * Edits the current user's list of watched servers. The list is read at construction and changed
 * only in memory; the whole list is written back only on OK. The table shows each entry's machine
 * and broker URL, and choosing a row copies that entry into the form fields. Add and change take
 * the trimmed fields through checkRemoteServer before storing them. Each edit redraws the table
 * with showList, which also selects the given row and enables or disables change and remove. A
 * read or write failure shows as a command error, and a failed write keeps the dialog open.
 */
#include "console/ui/frmServers.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/core/console_errors.h"
#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

frmServers::frmServers(ConsoleContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("frmServers");
    setWindowTitle("ｻｰﾊﾞ一覧");

    list_ = new QTableWidget(0, 2, this);
    list_->setObjectName(kList);
    list_->setHorizontalHeaderLabels({"ﾏｼﾝ名", "ﾌﾞﾛｰｶ"});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setMinimumHeight(120);
    // currentCellChanged passes the new row first, and the lambda takes only that. When no cell is
    // current it passes -1, which leaves the fields as they are and disables change and remove.
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) { showEntry(row); });

    auto* entryButtons = new QHBoxLayout;
    entryButtons->addStretch();
    const std::pair<const char*, const char*> actions[] = {
        {kAddButton, "追加(&A)"}, {kChangeButton, "変更(&C)"}, {kRemoveButton, "削除(&D)"}};
    QPushButton* made[3];
    for (int i = 0; i < 3; ++i) {
        made[i] = new QPushButton(actions[i].second, this);
        made[i]->setObjectName(actions[i].first);
        // Not auto-default, so focusing one of these buttons does not make it the button that
        // Enter presses; OK is set as the default below.
        made[i]->setAutoDefault(false);
        entryButtons->addWidget(made[i]);
    }
    changeButton_ = made[1];
    removeButton_ = made[2];
    connect(made[0], &QPushButton::clicked, this, &frmServers::add);
    connect(changeButton_, &QPushButton::clicked, this, &frmServers::change);
    connect(removeButton_, &QPushButton::clicked, this, &frmServers::remove);

    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) { okOrCancel(ok ? 0 : 1); });
    buttons.ok->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buildFields());
    layout->addLayout(entryButtons);
    layout->addLayout(buttons.layout);

    try {
        // A failed read is reported, and the dialog then opens with no entries.
        servers_ = readRemoteServers(context_.registry.currentUser());
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
    // Selects the first entry when there is one; with no entries, -1 leaves the fields empty and
    // the entry buttons disabled.
    showList(servers_.empty() ? -1 : 0);
}

QWidget* frmServers::buildFields() {
    auto* frame = new QGroupBox("ｻｰﾊﾞの設定", this);
    frame->setObjectName(kFrame);
    auto box = [&](QLineEdit*& made, const char* name) {
        made = new QLineEdit(frame);
        made->setObjectName(name);
        made->setMinimumWidth(260);
        return made;
    };
    // The click lambda copies the box pointer after box() has set it, so each browse button fills
    // its own field.
    auto fileRow = [&](QLineEdit*& made, const char* boxName, const char* buttonName, const char* filter) {
        auto* button = new QPushButton("参照...", frame);
        button->setObjectName(buttonName);
        button->setAutoDefault(false);
        auto* row = new QHBoxLayout;
        row->addWidget(box(made, boxName));
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, made, filter] { browse(made, filter); });
        return row;
    };
    auto* form = new QFormLayout(frame);
    form->addRow("ﾏｼﾝ名", box(machineBox_, kMachineBox));
    form->addRow("ﾌﾞﾛｰｶの URL", box(urlBox_, kUrlBox));
    urlBox_->setPlaceholderText("mqtts://ﾎｽﾄ:8883");
    form->addRow("ﾕｰｻﾞｰ名", box(userBox_, kUserBox));
    form->addRow("ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ", fileRow(passwordFileBox_, kPasswordFileBox, kPasswordFileButton, "すべて (*.*)|*.*"));
    form->addRow("CAﾌｧｲﾙ", fileRow(caFileBox_, kCaFileBox, kCaFileButton, "証明書 (*.pem;*.crt)|*.pem;*.crt|すべて (*.*)|*.*"));
    form->addRow("ﾄﾋﾟｯｸの接頭辞", box(prefixBox_, kPrefixBox));
    // A new form starts with the prefix "tolvar"; showEntry replaces it once an entry is chosen.
    prefixBox_->setText("tolvar");
    return frame;
}

void frmServers::browse(QLineEdit* box, const char* filter) {
    // The open call gets the filter and the box's current text. An empty result leaves the box
    // unchanged.
    const std::string file = context_.files.open({filter, {}, box->text().toStdString()});
    if (!file.empty()) box->setText(QString::fromStdString(file));
}

void frmServers::showList(int current) {
    // Rebuilds every row from servers_, and setItem replaces the items already there.
    list_->setRowCount(static_cast<int>(servers_.size()));
    for (int row = 0; row < list_->rowCount(); ++row) {
        const settings::Broker& server = servers_[static_cast<std::size_t>(row)];
        list_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(server.machine)));
        list_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(server.url)));
    }
    // Only a valid row is made current. showEntry runs either way, so the buttons always match the
    // given row.
    if (current >= 0) list_->setCurrentCell(current, 0);
    showEntry(current);
}

void frmServers::showEntry(int row) {
    // Guards against -1 and against rows past the end, which the table's signal can report.
    const bool chosen = row >= 0 && row < static_cast<int>(servers_.size());
    changeButton_->setEnabled(chosen);
    removeButton_->setEnabled(chosen);
    if (!chosen) return;
    const settings::Broker& server = servers_[static_cast<std::size_t>(row)];
    urlBox_->setText(QString::fromStdString(server.url));
    userBox_->setText(QString::fromStdString(server.user));
    passwordFileBox_->setText(QString::fromStdString(server.passwordFile));
    caFileBox_->setText(QString::fromStdString(server.caFile));
    prefixBox_->setText(QString::fromStdString(server.prefix));
    machineBox_->setText(QString::fromStdString(server.machine));
}

std::optional<settings::Broker> frmServers::checkedEntry() {
    auto text = [](QLineEdit* box) { return box->text().trimmed().toStdString(); };
    // The fields are passed in the order the Broker type takes them: URL, user, password file, CA
    // file, prefix, then machine. This is not the order shown in the form.
    const settings::Broker server{text(urlBox_),    text(userBox_),   text(passwordFileBox_),
                              text(caFileBox_), text(prefixBox_), text(machineBox_)};
    // An empty text from checkRemoteServer means the entry is accepted. Any other text is shown as
    // the reason, and nothing is stored.
    if (const std::string problem = checkRemoteServer(server); !problem.empty()) {
        context_.messages.show(problem, MsgButtons::OK, MsgIcon::Exclamation);
        return std::nullopt;
    }
    return server;
}

void frmServers::add() {
    if (auto server = checkedEntry()) {
        servers_.push_back(std::move(*server));
        // The new entry goes to the end of the list and becomes the current row.
        showList(static_cast<int>(servers_.size()) - 1);
    }
}

void frmServers::change() {
    const int row = list_->currentRow();
    // Does nothing when there is no valid current row; showEntry disables this button in that
    // case.
    if (row < 0 || row >= static_cast<int>(servers_.size())) return;
    if (auto server = checkedEntry()) {
        servers_[static_cast<std::size_t>(row)] = std::move(*server);
        showList(row);
    }
}

void frmServers::remove() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(servers_.size())) return;
    servers_.erase(servers_.begin() + row);
    // Selects the row that took the removed entry's place, or the new last row. For example,
    // removing row 2 of three gives min(2, 1) = 1, and removing the only entry gives -1.
    showList(std::min(row, static_cast<int>(servers_.size()) - 1));
}

void frmServers::okOrCancel(int index) {
    if (index == 1) {
        reject();
        return;
    }
    try {
        // The whole list, with all edits, is written at once. On failure the error is shown and
        // the dialog stays open, so the user can try OK again or cancel.
        writeRemoteServers(context_.registry.currentUser(), servers_);
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
        return;
    }
    accept();
}

}  // namespace tolvar::console
