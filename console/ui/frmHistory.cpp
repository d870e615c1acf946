/*
 * Shows one application's incident history in a self-deleting window. HistoryBar only stores the
 * last 24 hours' hang spans and repaints, and paintDayBar turns them into one cell per pixel and
 * fills runs of equal cells. frmHistory reads the history through load, which runs once after the
 * first show and again on refresh or after a note. load hands the listing to fill, which writes
 * the labels, the bar and the list, keeps or picks a selected row, and then has showTimeline list
 * that row's entries. The note entry stays hidden until setNoteSender supplies a sender.
 */
#include "console/ui/frmHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "history/day_bar.h"

namespace tolvar::console {

namespace {

// kDownColour also colours the text of a hang that is still going on in the list.
const QColor kUpColour(0x2e, 0x9e, 0x4f);
const QColor kDownColour(0xd0, 0x30, 0x30);
const QColor kUnknownColour(0xc8, 0xc8, 0xc8);

// The default clock: wall time in whole seconds since 1970.
std::int64_t wallNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

HistoryBar::HistoryBar(QWidget* parent) : QWidget(parent) { setMinimumHeight(14); }

void HistoryBar::setSpans(std::vector<std::pair<std::int64_t, std::int64_t>> downs, std::optional<std::int64_t> knownSince,
                          std::int64_t from, std::int64_t to) {
    downs_ = std::move(downs);
    knownSince_ = knownSince;
    from_ = from;
    to_ = to;
    update();
}

// Merges equal neighbouring cells into one rectangle each. For example, five cells where cells 2
// and 3 are Down give three fills: x 0 width 2 green, x 2 width 2 red, x 4 width 1 green. Any cell
// other than Down or Up is painted grey.
void paintDayBar(QPainter& painter, const QRect& area, const std::vector<std::pair<std::int64_t, std::int64_t>>& downs,
                 std::optional<std::int64_t> knownSince, std::int64_t from, std::int64_t to) {
    HangSpans hangs(downs.begin(), downs.end());
    const std::string cells = dayBarCells(hangs, knownSince, from, to, area.width());
    // A pixel a cell, drawn as runs of one colour.
    for (std::size_t x = 0; x < cells.size();) {
        std::size_t end = x;
        while (end < cells.size() && cells[end] == cells[x]) ++end;
        const auto cell = static_cast<BarCell>(cells[x]);
        const QColor& colour = cell == BarCell::Down ? kDownColour
                               : cell == BarCell::Up ? kUpColour
                                                              : kUnknownColour;
        painter.fillRect(QRect(area.left() + static_cast<int>(x), area.top(), static_cast<int>(end - x), area.height()),
                         colour);
        x = end;
    }
}

void HistoryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The rect is cut by one pixel on the right and bottom so the one-pixel frame drawn over the
    // bar stays inside the widget.
    const QRect area = rect().adjusted(0, 0, -1, -1);
    paintDayBar(painter, area, downs_, knownSince_, from_, to_);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
}

frmHistory::frmHistory(std::string historyPath, std::int32_t applicationId, const QString& applicationName, Now now,
                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      historyPath_(std::move(historyPath)),
      applicationId_(applicationId),
      now_(now ? std::move(now) : Now(wallNow)),
      uptime_(new QLabel),
      downSince_(new QLabel),
      bar_(new HistoryBar),
      list_(new QTableWidget(0, 7)),
      timeline_(new QTableWidget(0, 4)),
      note_(new QLineEdit),
      addNote_(new QPushButton("ﾒﾓを追加(&N)")),
      noteResult_(new QLabel) {
    setObjectName("frmHistory");
    // Closing the window deletes it, so a pointer to it must not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("障害履歴 - " + applicationName);
    uptime_->setObjectName(kUptime);
    downSince_->setObjectName(kDownSince);
    downSince_->setStyleSheet("color: #d03030; font-weight: bold;");
    bar_->setObjectName(kBar);
    bar_->setToolTip("過去24時間 (赤: 応答なし、灰色: 履歴なし)");
    list_->setObjectName(kList);
    list_->setHorizontalHeaderLabels({"種別", "開始", "終了", "時間", "再起動", "通知", "詳細"});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    // Moving to another row re-fills the timeline for that row.
    connect(list_, &QTableWidget::currentCellChanged, this, &frmHistory::showTimeline);
    timeline_->setObjectName(kTimeline);
    timeline_->setHorizontalHeaderLabels({"時刻", "種別", "誰が", "ﾒﾓ"});
    timeline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    timeline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    timeline_->verticalHeader()->hide();
    timeline_->horizontalHeader()->setStretchLastSection(true);
    timeline_->setToolTip("選択した応答なしの間の確認、ﾒﾓと再起動");
    note_->setObjectName(kNote);
    note_->setMaxLength(kLongestNote);
    note_->setPlaceholderText("この障害へのﾒﾓ");
    addNote_->setObjectName(kAddNote);
    noteResult_->setObjectName(kNoteResult);
    connect(addNote_, &QPushButton::clicked, this, &frmHistory::addNote);
    connect(note_, &QLineEdit::returnPressed, this, &frmHistory::addNote);
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(note_, 1);
    noteRow->addWidget(addNote_);
    // The note entry appears only through setNoteSender, and the result label only after the first
    // send.
    for (QWidget* part : {static_cast<QWidget*>(note_), static_cast<QWidget*>(addNote_), static_cast<QWidget*>(noteResult_)})
        part->hide();

    auto* refresh = new QPushButton("最新の情報に更新(&R)");
    refresh->setObjectName(kRefresh);
    connect(refresh, &QPushButton::clicked, this, &frmHistory::load);
    auto* close = new QPushButton("閉じる");
    close->setObjectName(kClose);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(uptime_);
    layout->addWidget(downSince_);
    layout->addWidget(bar_);
    layout->addWidget(list_, 2);
    layout->addWidget(timeline_, 1);
    layout->addLayout(noteRow);
    layout->addWidget(noteResult_);
    layout->addLayout(buttons);
    resize(760, 560);
}

void frmHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show reads the history; later shows keep what was read until a refresh.
    if (loaded_) return;
    loaded_ = true;
    // Read once the window is up, never from inside its first paint.
    QTimer::singleShot(0, this, &frmHistory::load);
}

void frmHistory::load() {
    const std::int64_t now = now_();
    try {
        // Any std::exception from opening or listing clears the list and the timeline, puts the
        // error in the uptime label, hides the down-since line and gives the bar no spans.
        fill(listIncidents(IncidentStore::openForReading(historyPath_), applicationId_, now), now);
    } catch (const std::exception& error) {
        listing_ = {};
        list_->setRowCount(0);
        showTimeline();
        uptime_->setText("履歴を読めません: " + text(error.what()));
        downSince_->hide();
        bar_->setSpans({}, std::nullopt, now - 86400, now);
    }
}

void frmHistory::fill(const IncidentListing& listing, std::int64_t now) {
    uptime_->setText(text("稼働率  24時間: " + listing.uptime24h + "   7日: " + listing.uptime7d + "   30日: " +
                          listing.uptime30d));
    downSince_->setVisible(listing.downSince.has_value());
    // A mark as well as the colour, so the state does not rest on colour alone.
    if (listing.downSince) downSince_->setText(text("● 応答なし: " + *listing.downSince + " から"));
    // 86400 seconds is 24 hours, so the bar covers [now - 86400, now).
    bar_->setSpans(listing.downs24h, listing.knownSince, now - 86400, now);
    list_->setRowCount(static_cast<int>(listing.lines.size()));
    for (int row = 0; row < static_cast<int>(listing.lines.size()); ++row) {
        const IncidentLine& line = listing.lines[static_cast<std::size_t>(row)];
        const bool hang = line.kind == IncidentKind::Hang;
        // Restarts and alerts are shown only for hangs. A hang still going on gets the ● mark and
        // red text in all seven cells.
        const QString cells[] = {text((hang && line.lasting ? "● " : "") + line.what), text(line.start), text(line.end),
                                 text(line.duration), hang ? QString::number(line.restarts) : QString(),
                                 hang ? QString::number(line.alertsSent) : QString(), text(line.detail)};
        for (int column = 0; column < 7; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (hang && line.lasting) item->setForeground(kDownColour);
            list_->setItem(row, column, item);
        }
    }
    list_->resizeColumnsToContents();
    // Kept because showTimeline looks up the current row's entries in listing_.
    listing_ = listing;
    // The row selected before stays selected, else the latest hang.
    int selected = list_->currentRow();
    // The loop runs from the bottom up and keeps overwriting, so it ends at the topmost hang,
    // which is the latest. With rows 0 start, 1 hang, 2 hang it picks 2 and then 1, so row 1 is
    // selected. With no hang, no row is selected.
    if (selected < 0 || selected >= list_->rowCount())
        for (int row = list_->rowCount() - 1; row >= 0; --row)
            if (listing.lines[static_cast<std::size_t>(row)].kind == IncidentKind::Hang) selected = row;
    if (selected >= 0) list_->selectRow(selected);
    // Called even after selectRow, because when the current row does not change no
    // currentCellChanged is sent, yet its entries may have changed.
    showTimeline();
}

void frmHistory::showTimeline() {
    const int row = list_->currentRow();
    // With no valid current row the timeline is emptied.
    const bool valid = row >= 0 && static_cast<std::size_t>(row) < listing_.lines.size();
    const std::vector<TimelineEntry> none;
    const auto& entries = valid ? listing_.lines[static_cast<std::size_t>(row)].timeline : none;
    timeline_->setRowCount(static_cast<int>(entries.size()));
    for (int at = 0; at < static_cast<int>(entries.size()); ++at) {
        const TimelineEntry& entry = entries[static_cast<std::size_t>(at)];
        const QString cells[] = {text(entry.at), text(entry.what), text(entry.by), text(entry.text)};
        for (int column = 0; column < 4; ++column) timeline_->setItem(at, column, new QTableWidgetItem(cells[column]));
    }
    timeline_->resizeColumnsToContents();
}

void frmHistory::setNoteSender(NoteSender send) {
    sendNote_ = std::move(send);
    // Setting an empty sender hides the entry again.
    note_->setVisible(bool(sendNote_));
    addNote_->setVisible(bool(sendNote_));
}

void frmHistory::addNote() {
    if (!sendNote_) return;
    // An empty answer means the engine took the note. On failure the typed text stays so it can be
    // sent again.
    const std::string problem = sendNote_(note_->text().toStdString());
    noteResult_->setText(problem.empty() ? "ﾒﾓを送りました。" : text(problem));
    noteResult_->show();
    if (!problem.empty()) return;
    note_->clear();
    // The engine writes it on a thread of its own: read again once it had time to.
    QTimer::singleShot(1000, this, &frmHistory::load);
}

}  // namespace tolvar::console
