/*
 * Lists, adds and removes the local machine's maintenance windows in one dialog. load reads them
 * from the registry, turns them into display lines against the current time, naming each target
 * through the given (notify id, name) pairs, and refills the table. add gathers every page of the
 * form into WindowFields, stores their formatted text under the trimmed name and reloads. remove
 * deletes the window named in the selected row's first cell and reloads. Each failure goes to the
 * red problem label through say, and a later success hides that label again.
 */
#include "console/ui/frmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

#include "console/core/maintenance_plan.h"
#include "settings/maintenance_windows.h"

namespace tolvar::console {

namespace {

using settings::MaintenanceWindow;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Keeps whole seconds since the epoch, so any milliseconds in the edit are dropped; the result is
// an absolute instant, whatever time zone the edit shows.
std::chrono::system_clock::time_point timeOf(const QDateTime& when) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(when.toSecsSinceEpoch()));
}

// Counts minutes since midnight and drops seconds: 03:00 gives 180, 23:59 gives 1439.
int minuteOfDay(const QTime& time) { return time.hour() * 60 + time.minute(); }

}  // namespace

// Each widget is made without a parent here and takes this dialog as its parent once the layouts
// below place it. The weekly span starts as 01:00 to 03:00.
frmWindows::frmWindows(Registry& localMachine, std::vector<std::pair<std::string, std::string>> targets, QWidget* parent)
    : QDialog(parent),
      localMachine_(localMachine),
      targets_(std::move(targets)),
      list_(new QTableWidget(0, 5)),
      name_(new QLineEdit),
      target_(new QComboBox),
      kind_(new QComboBox),
      pages_(new QStackedWidget),
      start_(new QDateTimeEdit),
      end_(new QDateTimeEdit),
      from_(new QTimeEdit(QTime(1, 0))),
      to_(new QTimeEdit(QTime(3, 0))),
      cron_(new QLineEdit),
      minutes_(new QSpinBox),
      reason_(new QLineEdit),
      problem_(new QLabel) {
    setObjectName("frmWindows");
    setWindowTitle("保守計画");
    list_->setObjectName(kList);
    list_->setHorizontalHeaderLabels({"名前", "対象", "予定", "次回", "理由"});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);

    name_->setObjectName(kName);
    name_->setMaxLength(64);
    name_->setPlaceholderText("例: nightly (英数字と - _ .)");
    target_->setObjectName(kTarget);
    // This entry's data is "*" and every other entry's data is its notify id; add stores
    // currentData, so the caption never reaches the settings.
    target_->addItem("すべてのｱﾌﾟﾘｹｰｼｮﾝ", "*");
    for (const auto& [notifyId, name] : targets_) target_->addItem(text(name + " (" + notifyId + ")"), text(notifyId));
    kind_->setObjectName(kKind);
    // The items' order must match the pages added below and MaintenanceWindow::Kind. add casts the
    // index to a Kind, and the connect below uses the same index as the page index, so all three
    // must change together.
    kind_->addItems({"一回", "毎週", "cron"});

    // One-off: from the next full hour, two hours.
    const QDateTime nextHour = QDateTime::currentDateTime().addSecs(3600);
    // Adds an hour and then truncates to the hour: at 14:37 the start is 15:00 and the end, two
    // hours on, is 17:00; at 23:20 the date moves to the next day.
    const QDateTime begins(nextHour.date(), QTime(nextHour.time().hour(), 0));
    for (QDateTimeEdit* edit : {start_, end_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat("yyyy/MM/dd HH:mm");
    }
    start_->setObjectName(kStart);
    start_->setDateTime(begins);
    end_->setObjectName(kEnd);
    end_->setDateTime(begins.addSecs(2 * 3600));
    auto* once = new QWidget;
    auto* onceForm = new QFormLayout(once);
    onceForm->addRow("開始", start_);
    onceForm->addRow("終了", end_);

    auto* weekly = new QWidget;
    auto* weeklyForm = new QFormLayout(weekly);
    auto* dayRow = new QHBoxLayout;
    // Index 0 is Sunday; the index is both the checkbox's name suffix and the bit that add sets in
    // the weekday mask.
    const char* const dayWords[] = {"日", "月", "火", "水", "木", "金", "土"};
    for (int day = 0; day < 7; ++day) {
        days_[day] = new QCheckBox(dayWords[day]);
        days_[day]->setObjectName(kDayPrefix + QString::number(day));
        dayRow->addWidget(days_[day]);
    }
    from_->setObjectName(kFrom);
    to_->setObjectName(kTo);
    for (QTimeEdit* edit : {from_, to_}) edit->setDisplayFormat("HH:mm");
    auto* hours = new QHBoxLayout;
    hours->addWidget(from_);
    hours->addWidget(new QLabel("から"));
    hours->addWidget(to_);
    hours->addWidget(new QLabel("まで (開始以前なら翌日)"));
    weeklyForm->addRow("曜日", dayRow);
    weeklyForm->addRow("時刻", hours);

    auto* cron = new QWidget;
    auto* cronForm = new QFormLayout(cron);
    cron_->setObjectName(kCron);
    cron_->setMaxLength(200);
    cron_->setPlaceholderText("分 時 日 月 曜日 (例: 0 2 * * 0)");
    minutes_->setObjectName(kMinutes);
    minutes_->setRange(1, settings::kMaxWindowMinutes);
    minutes_->setValue(60);
    minutes_->setSuffix(" 分");
    cronForm->addRow("cron", cron_);
    cronForm->addRow("長さ", minutes_);

    pages_->addWidget(once);
    pages_->addWidget(weekly);
    pages_->addWidget(cron);
    connect(kind_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);

    reason_->setObjectName(kReason);
    reason_->setMaxLength(kMaxReasonLength);
    reason_->setPlaceholderText("例: 夜間のﾊﾞｯｸｱｯﾌﾟ");
    problem_->setObjectName(kProblem);
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: #d03030;");
    // Stays hidden until say puts a problem in it.
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow("名前", name_);
    form->addRow("対象", target_);
    form->addRow("種類", kind_);
    form->addRow(pages_);
    form->addRow("理由", reason_);

    auto* addButton = new QPushButton("追加(&A)");
    addButton->setObjectName(kAdd);
    connect(addButton, &QPushButton::clicked, this, &frmWindows::add);
    auto* removeButton = new QPushButton("削除(&D)");
    removeButton->setObjectName(kRemove);
    connect(removeButton, &QPushButton::clicked, this, &frmWindows::remove);
    auto* closeButton = new QPushButton("閉じる");
    closeButton->setObjectName(kClose);
    // Closing needs no save, because add and remove store their change at once.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addStretch();
    buttons->addWidget(addButton);
    buttons->addWidget(closeButton);

    auto* note = new QLabel("保守計画の間、監視は続けますが、ﾒｰﾙと Webhook を送らず、再起動もしません。"
                            "終わったときにまだ応答がなければ、そのとき通知します。");
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(list_, 1);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addLayout(buttons);
    resize(760, 560);
    // Runs last, since it fills list_ and may call say on problem_, and both are set up above.
    load();
}

void frmWindows::load() {
    std::vector<std::string> unusable;
    std::vector<WindowLine> lines;
    // When the read throws, lines stays empty, so the table below is cleared rather than keeping
    // stale rows, and the error is shown.
    try {
        lines = windowLines(settings::readMaintenanceWindows(localMachine_, &unusable), std::chrono::system_clock::now(),
                            [this](const std::string& notifyId) {
                                // Gives the application's name for a known notify id and the id
                                // itself for any other.
                                for (const auto& [id, name] : targets_)
                                    if (id == notifyId) return name;
                                return notifyId;
                            });
    } catch (const std::exception& error) {
        say(text(std::string("保守計画を読めません: ") + error.what()));
    }
    // Setting the row count first also drops rows left from an earlier load.
    list_->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const WindowLine& line = lines[static_cast<std::size_t>(row)];
        const QString cells[] = {text(line.name), text(line.target), text(line.schedule), text(line.when),
                                 text(line.reason)};
        for (int column = 0; column < 5; ++column) list_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    list_->resizeColumnsToContents();
    // Windows the reader could not use are collected in unusable and listed after the table fills,
    // one per line.
    if (!unusable.empty()) {
        std::string said = "使えない保守計画があります:";
        for (const std::string& line : unusable) said += "\n" + line;
        say(text(said));
    }
}

void frmWindows::add() {
    WindowFields fields;
    fields.target = target_->currentData().toString().toStdString();
    // Relies on the kind combo's items following the order of the Kind enum.
    fields.kind = static_cast<MaintenanceWindow::Kind>(kind_->currentIndex());
    fields.start = timeOf(start_->dateTime());
    fields.end = timeOf(end_->dateTime());
    // Sets bit day for each checked day: Monday and Friday give 1<<1 | 1<<5 = 34.
    for (int day = 0; day < 7; ++day)
        if (days_[day]->isChecked()) fields.weekdays |= 1U << day;
    // The values of every page are collected whatever the kind, and windowText is given all of
    // them.
    fields.fromMinute = minuteOfDay(from_->time());
    fields.toMinute = minuteOfDay(to_->time());
    fields.cron = cron_->text().toStdString();
    fields.minutes = minutes_->value();
    fields.reason = reason_->text().trimmed().toStdString();
    // A weekly window with no day is refused here, before anything is stored.
    if (fields.kind == MaintenanceWindow::Kind::Weekly && fields.weekdays == 0) {
        say("曜日を選んでください。");
        return;
    }
    try {
        // The window is stored under the trimmed name; when storeMaintenanceWindow refuses, its
        // exception text is shown as the reason.
        settings::storeMaintenanceWindow(localMachine_, name_->text().trimmed().toStdString(), windowText(fields));
    } catch (const std::exception& error) {
        say(text(std::string("保守計画を保存できません: ") + error.what()));
        return;
    }
    // Only a stored change clears an earlier problem and rereads the list.
    problem_->hide();
    load();
}

void frmWindows::remove() {
    const int row = list_->currentRow();
    // currentRow is -1 when nothing is selected; the item check also covers a row that has no name
    // cell.
    if (row < 0 || !list_->item(row, 0)) {
        say("削除する保守計画を選んでください。");
        return;
    }
    try {
        // The name in the first column is the key the window was stored under.
        settings::removeMaintenanceWindow(localMachine_, list_->item(row, 0)->text().toStdString());
    } catch (const std::exception& error) {
        say(text(std::string("保守計画を削除できません: ") + error.what()));
        return;
    }
    problem_->hide();
    load();
}

void frmWindows::say(const QString& problem) {
    problem_->setText(problem);
    problem_->show();
}

}  // namespace tolvar::console
