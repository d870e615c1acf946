/*
 * Shows in one list the notices from one of two sources: TolvarMon for an application on this
 * machine, or BrokerMon for one on another machine. Which source listens depends on whether
 * SetAppNum or SetRemote is called. Both sources feed the same two handlers, so a line looks the
 * same whatever its origin: a coded notice gets a leading "!" and any other notice a space.
 * addLine keeps the newest row current and drops the oldest row once the list passes kMaxLines.
 * Closing stops both listeners, and the widget then deletes itself.
 */
#include "console/ui/frmMsgMon.h"

#include <QCloseEvent>
#include <QFont>

#include "console/core/remote_applications.h"
#include "console/core/window_placement.h"

namespace tolvar::console {

frmMsgMon::frmMsgMon(std::function<std::string(std::int32_t)> notifyIdOf, const std::filesystem::path& runtimeFolder,
                     tolvar::channel::Access channelAccess, QWidget* parent)
    : QWidget(parent, Qt::Window), notifyIdOf_(std::move(notifyIdOf)) {
    setObjectName("frmMsgMon");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");

    lines_ = new QListWidget(this);
    lines_->setObjectName(kLines);
    QFont font("ＭＳ ゴシック");
    font.setStyleHint(QFont::TypeWriter);
    lines_->setFont(font);
    lines_->setUniformItemSizes(true);  // one line each: keeps bursts of notices cheap to lay out

    TolvarMon1 = new TolvarMon(runtimeFolder, channelAccess, this);
    TolvarMon1->setObjectName("TolvarMon1");
    connect(TolvarMon1, &TolvarMon::CodedNotice, this, &frmMsgMon::TolvarMon1_CodedNotice);
    connect(TolvarMon1, &TolvarMon::Notice, this, &frmMsgMon::TolvarMon1_Notice);

    BrokerMon1 = new BrokerMon(this);
    BrokerMon1->setObjectName("BrokerMon1");
    connect(BrokerMon1, &BrokerMon::CodedNotice, this, &frmMsgMon::TolvarMon1_CodedNotice);
    connect(BrokerMon1, &BrokerMon::Notice, this, &frmMsgMon::TolvarMon1_Notice);
    connect(BrokerMon1, &BrokerMon::LinkChanged, this, &frmMsgMon::BrokerMon1_LinkChanged);

    resize(480, 320);
}

void frmMsgMon::SetAppNum(std::int32_t num) {
    const QString notifyId = QString::fromStdString(notifyIdOf_(num));
    setWindowTitle(notifyId + "-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");
    TolvarMon1->Listen(notifyId);
}

void frmMsgMon::SetRemote(const std::string& machine, const std::string& notifyId,
                          tolvar::channel::BrokerWatchSettings settings) {
    setWindowTitle(QString::fromStdString(notifyId + " (" + machine + ")") + "-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");
    BrokerMon1->Listen(std::move(settings));
}

// Told once when the notices stop coming, and once when they come again.
void frmMsgMon::BrokerMon1_LinkChanged() {
    using tolvar::channel::BrokerLinkState;
    const auto link = BrokerMon1->link();
    const bool working = link.state == BrokerLinkState::Connected || link.state == BrokerLinkState::Connecting;
    // Returns when nothing has changed: a working link while no problem is shown, or a broken link
    // while one is already shown. Connecting counts as working but is never written out. For
    // example, when the state goes from broken to Connecting and then to Connected, only the
    // Connected state adds the line that clears the problem.
    if (working == !linkProblemShown_ || link.state == BrokerLinkState::Connecting) return;
    linkProblemShown_ = !working;
    addLine(" " + QString::fromStdString(brokerLinkText(link)));
}

// The code argument is not shown in the line; only the leading "!" marks the notice as coded.
void frmMsgMon::TolvarMon1_CodedNotice(int, const QString& a, const QString& b, const QString& c) {
    addLine("!" + a + " " + b + " " + c);
}

void frmMsgMon::TolvarMon1_Notice(const QString& a, const QString& b, const QString& c) {
    addLine(" " + a + " " + b + " " + c);
}

void frmMsgMon::addLine(const QString& line) {
    lines_->addItem(line);
    lines_->setCurrentRow(lines_->count() - 1);
    // Each call adds one line and removes at most one, so the list holds at most kMaxLines rows.
    // With 500, the 501st line removes the first.
    if (lines_->count() > kMaxLines) delete lines_->takeItem(0);
}

void frmMsgMon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list fills the window less a 50-twip margin on each side, with twipsToPixels turning
    // twips into pixels. A window too small for that leaves the list where it was.
    const int margin = twipsToPixels(50);
    const int width = this->width() - twipsToPixels(100);
    const int height = this->height() - twipsToPixels(100);
    if (width > 0 && height > 0) lines_->setGeometry(margin, margin, width, height);
}

void frmMsgMon::closeEvent(QCloseEvent* event) {
    // Both listeners are stopped, since either one may be the one that SetAppNum or SetRemote
    // started.
    TolvarMon1->StopListen();
    BrokerMon1->StopListen();
    QWidget::closeEvent(event);
}

}  // namespace tolvar::console
