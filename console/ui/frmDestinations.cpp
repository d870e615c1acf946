/*
 * Edits a list of settings::Destination as a table with one row per destination: fixed columns for
 * format, name, URL, target, secret file and body template, then one check box per route kind. The
 * constructor fills the table through addRow, Add appends a row the same way, and OK turns the
 * table back into destinations with rows() before accepting. Cancel leaves destinations_ and
 * saveFlag_ as they were. The test button runs testProgram_ in a QProcess with only "test-alert"
 * and notifyId_, so the program works from what is saved, not from the table's edits, and its
 * output is shown in a message box when it ends.
 */
#include "console/ui/frmDestinations.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

namespace {

using settings::Destination;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The header caption for each route kind; a value that no case matches gets an empty caption.
const char* kindCaption(settings::RouteKind kind) {
    switch (kind) {
        case settings::RouteKind::NoResponse: return "無応答";
        case settings::RouteKind::Repeat: return "繰り返し";
        case settings::RouteKind::Recovered: return "回復";
        case settings::RouteKind::Summary: return "まとめ";
        case settings::RouteKind::Acknowledged: return "確認";
        case settings::RouteKind::RestartDone: return "再起動";
    }
    return "";
}

}  // namespace

frmDestinations::frmDestinations(const std::vector<Destination>& destinations, std::string notifyId,
                                 std::string testProgram, MessageBox& messages, QWidget* parent)
    : QDialog(parent),
      destinations_(destinations),
      notifyId_(std::move(notifyId)),
      testProgram_(std::move(testProgram)),
      messages_(messages) {
    setObjectName("frmDestinations");
    // An empty notifyId_ means the machine's own list, which gets its own title.
    setWindowTitle(notifyId_.empty() ? "ﾏｼﾝの通知先 (通知先のないｱﾌﾟﾘｹｰｼｮﾝの通知先)" : "通知先");

    QStringList headers{"形式", "名前", "URL", "宛先", "秘密のﾌｧｲﾙ", "本文ﾃﾝﾌﾟﾚｰﾄ"};
    // The kind columns follow the six fixed columns in kRouteKinds order, so the table has six
    // plus the number of kinds columns.
    for (const auto kind : settings::kRouteKinds) headers << kindCaption(kind);
    table_ = new QTableWidget(0, static_cast<int>(headers.size()), this);
    table_->setObjectName(kTable);
    table_->setHorizontalHeaderLabels(headers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const Destination& destination : destinations) addRow(destination);

    auto* add = new QPushButton("追加", this);
    add->setObjectName(kAddButton);
    // Not auto-default, so pressing Enter in a cell does not press this button.
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] {
        Destination made;
        // A new row starts with every alert kind ticked and the other fields at Destination's
        // defaults.
        made.kinds = settings::kAllRouteKinds;
        addRow(made);
    });
    auto* remove = new QPushButton("削除", this);
    remove->setObjectName(kRemoveButton);
    remove->setAutoDefault(false);
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no row is current, and then nothing is removed.
        if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
    });
    auto* testButton = new QPushButton("ﾃｽﾄ通知 (保存済みの通知先)", this);
    testButton->setObjectName(kTestButton);
    testButton->setAutoDefault(false);
    test_ = new QProcess(this);
    connect(testButton, &QPushButton::clicked, this, &frmDestinations::sendTest);
    // Standard output and standard error are joined into one report; exit code 0 gets the
    // information icon and any other code the exclamation icon.
    connect(test_, &QProcess::finished, this, [this, testButton] {
        testButton->setEnabled(true);
        const std::string said = test_->readAllStandardOutput().toStdString() + test_->readAllStandardError().toStdString();
        messages_.show("ﾃｽﾄ通知の結果:\r\n" + said, MsgButtons::OK,
                       test_->exitCode() == 0 ? MsgIcon::Information : MsgIcon::Exclamation);
    });
    connect(test_, &QProcess::errorOccurred, this, [this, testButton](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so that case is reported here; other
        // errors are left to the finished handler.
        if (error != QProcess::FailedToStart) return;
        testButton->setEnabled(true);
        messages_.show(testProgram_ + " を起動できません", MsgButtons::OK, MsgIcon::Exclamation);
    });
    // The button is disabled only once the process has really started, and finished enables it
    // again.
    connect(test_, &QProcess::started, this, [testButton] { testButton->setEnabled(false); });
    testButton->setVisible(!notifyId_.empty());

    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    row->addWidget(testButton);
    // The table is read back only on OK; Cancel rejects without touching destinations_.
    const OkCancelRow buttons = makeOkCancelRow(this, kOkButton, kCancelButton, [this](bool ok) {
        if (!ok) {
            reject();
            return;
        }
        destinations_ = rows();
        saveFlag_ = true;
        accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(row);
    layout->addLayout(buttons.layout);
    resize(900, 320);
}

// Appends one row at the bottom. If the destination's format name matches none of the combo's
// items, setCurrentText leaves the first item selected.
void frmDestinations::addRow(const Destination& destination) {
    const int r = table_->rowCount();
    table_->insertRow(r);
    auto* format = new QComboBox(table_);
    for (const auto each : settings::kDestinationFormats) format->addItem(settings::formatName(each));
    format->setCurrentText(settings::formatName(destination.format));
    table_->setCellWidget(r, Format, format);
    const std::pair<Column, const std::string*> texts[] = {{Name, &destination.name},
                                                           {Url, &destination.url},
                                                           {Target, &destination.target},
                                                           {SecretFile, &destination.secretFile},
                                                           {Template, &destination.bodyTemplate}};
    for (const auto& [column, text] : texts) table_->setItem(r, column, new QTableWidgetItem(qs(*text)));
    // The body's content type is not edited here; the row keeps it.
    table_->item(r, Template)->setData(Qt::UserRole, qs(destination.contentType));
    for (const auto kind : settings::kRouteKinds) {
        auto* flag = new QTableWidgetItem;
        // Not editable, only checkable, so the cell holds a tick and no typed text.
        flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        flag->setCheckState(destination.takes(kind) ? Qt::Checked : Qt::Unchecked);
        table_->setItem(r, FirstKind + static_cast<int>(kind), flag);
    }
}

// Every row has the format combo that addRow put there. Text cells that are missing read as empty,
// and a format name that does not parse falls back to Template.
std::vector<Destination> frmDestinations::rows() const {
    std::vector<Destination> made;
    const auto text = [this](int r, int c) {
        const auto* item = table_->item(r, c);
        return item ? item->text().trimmed().toStdString() : std::string();
    };
    for (int r = 0; r < table_->rowCount(); ++r) {
        Destination destination;
        const auto* format = qobject_cast<QComboBox*>(table_->cellWidget(r, Format));
        destination.format =
            settings::parseFormatName(format->currentText().toStdString()).value_or(settings::DestinationFormat::Template);
        destination.name = text(r, Name);
        destination.url = text(r, Url);
        destination.target = text(r, Target);
        destination.secretFile = text(r, SecretFile);
        // The template keeps its spaces: they are the body's.
        if (const auto* item = table_->item(r, Template)) {
            destination.bodyTemplate = item->text().toStdString();
            destination.contentType = item->data(Qt::UserRole).toString().toStdString();
        }
        for (const auto kind : settings::kRouteKinds) {
            const auto* flag = table_->item(r, FirstKind + static_cast<int>(kind));
            // Only ticked kinds are given to the destination; a missing cell counts as unticked.
            if (flag && flag->checkState() == Qt::Checked) destination.give(kind);
        }
        made.push_back(std::move(destination));
    }
    return made;
}

void frmDestinations::sendTest() {
    // A click while a test is still running is ignored.
    if (test_->state() != QProcess::NotRunning) return;
    test_->start(qs(testProgram_), {"test-alert", qs(notifyId_)});
}

}  // namespace tolvar::console
