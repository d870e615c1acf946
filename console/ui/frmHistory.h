#pragma once
// One application's incident list, from the machine's history: its hangs
// (how long, restarts, alerts), silences, acknowledgements and the engine's
// starts, stops and losses, the latest first, with the uptimes over 24 hours,
// 7 and 30 days and a bar of the last 24 hours; below, the selected hang's
// timeline (acknowledgements, notes and restarts, who and when), and a note
// to add to it. Modeless; deletes itself when closed. Reads the history when
// shown and on 最新の情報に更新.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QTableWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/core/incident_history.h"

namespace tolvar::console {

// A day as a bar in area: red where the application hung (spans in seconds
// since 1970 over [from, to)), grey before anything was known of it, green
// elsewhere. For the bar below and for a cell of a list that shows one.
void paintDayBar(QPainter& painter, const QRect& area, const std::vector<std::pair<std::int64_t, std::int64_t>>& downs,
                 std::optional<std::int64_t> knownSince, std::int64_t from, std::int64_t to);

// The last 24 hours as a bar.
class HistoryBar : public QWidget {
public:
    explicit HistoryBar(QWidget* parent = nullptr);
    // Hang spans (start, end) in seconds since 1970 over [from, to).
    void setSpans(std::vector<std::pair<std::int64_t, std::int64_t>> downs, std::optional<std::int64_t> knownSince,
                  std::int64_t from, std::int64_t to);
    QSize sizeHint() const override { return {480, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<std::int64_t, std::int64_t>> downs_;
    std::optional<std::int64_t> knownSince_;
    std::int64_t from_ = 0, to_ = 1;
};

class frmHistory : public QWidget {
public:
    static constexpr const char* kList = "grdIncidents";
    static constexpr const char* kUptime = "lblUptime";
    static constexpr const char* kDownSince = "lblDownSince";
    static constexpr const char* kBar = "picHistoryBar";
    static constexpr const char* kRefresh = "cmdRefresh";
    static constexpr const char* kClose = "cmdClose";
    static constexpr const char* kTimeline = "grdTimeline";
    static constexpr const char* kNote = "txtNote";
    static constexpr const char* kAddNote = "cmdAddNote";
    static constexpr const char* kNoteResult = "lblNoteResult";
    // A note is one journal line: longer ones are cut by the engine anyway.
    static constexpr int kLongestNote = 500;

    using Now = std::function<std::int64_t()>;  // seconds since 1970
    // Sends a note to the application's engine; empty when it took it, else why not.
    using NoteSender = std::function<std::string(const std::string& text)>;

    frmHistory(std::string historyPath, std::int32_t applicationId, const QString& applicationName, Now now = {},
               QWidget* parent = nullptr);

    void load();
    // Without one, no note can be added (the entry is hidden).
    void setNoteSender(NoteSender send);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(const IncidentListing& listing, std::int64_t now);
    void showTimeline();
    void addNote();

    const std::string historyPath_;
    const std::int32_t applicationId_;
    const Now now_;
    QLabel* uptime_;
    QLabel* downSince_;
    HistoryBar* bar_;
    QTableWidget* list_;
    QTableWidget* timeline_;
    QLineEdit* note_;
    QPushButton* addNote_;
    QLabel* noteResult_;
    NoteSender sendNote_;
    IncidentListing listing_;
    bool loaded_ = false;
};

}  // namespace tolvar::console
