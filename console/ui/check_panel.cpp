/*
 * Builds a group box that edits one settings::ApplicationCheck, with a kind list whose index picks
 * a page of a stacked widget: an empty page for heartbeats only, an HTTP form or a TCP form, with
 * a row of timing boxes below. setCheck keeps the given check in set_ and fills every control from
 * it. check() starts from set_, so fields the panel never shows keep their values, and overwrites
 * the shown ones from the controls. problem() builds the check the same way and names the first
 * fault with the control to focus, so callers ask problem() before taking check().
 */
#include "console/ui/check_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tolvar::console {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QSpinBox* spinBox(QWidget* parent, const char* name, int lowest, int highest, const char* suffix) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(lowest, highest);
    box->setSuffix(suffix);
    return box;
}

QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

CheckPanel::CheckPanel(QWidget* parent) : QGroupBox("監視方法", parent) {
    setObjectName(kName);
    kind_ = new QComboBox(this);
    kind_->setObjectName(kKindBox);
    // The items' order is the CheckKind order: setCheck and check() cast between this index and
    // the enum, so an item inserted here would shift every kind after it.
    kind_->addItems({"ﾊｰﾄﾋﾞｰﾄのみ", "HTTP(S) で確認する", "TCP で接続を確認する"});

    auto* http = new QWidget(this);
    url_ = lineEdit(http, kUrlBox);
    url_->setPlaceholderText("https://www.example.com/");
    head_ = checkBox(http, kHeadBox, "HEAD で確認 (本文を読まない)");
    status_ = lineEdit(http, kStatusBox);
    status_->setPlaceholderText("200-399");
    keyword_ = lineEdit(http, kKeywordBox);
    keywordAbsent_ = checkBox(http, kKeywordAbsentBox, "含まないこと");
    redirects_ = checkBox(http, kRedirectsBox, "ﾘﾀﾞｲﾚｸﾄをたどる");
    verify_ = checkBox(http, kVerifyBox, "証明書を検証する");
    caFile_ = lineEdit(http, kCaFileBox);
    caFile_->setPlaceholderText("(ｼｽﾃﾑの CA)");
    // Days before the certificate's expiry to warn, from 0 to 3650.
    warningDays_ = spinBox(http, kWarningDaysBox, 0, 3650, " 日前");
    auto* keywordRow = new QHBoxLayout;
    keywordRow->addWidget(keyword_);
    keywordRow->addWidget(keywordAbsent_);
    auto* flags = new QHBoxLayout;
    flags->addWidget(head_);
    flags->addWidget(redirects_);
    flags->addWidget(verify_);
    auto* httpForm = new QFormLayout(http);
    httpForm->setContentsMargins(0, 0, 0, 0);
    httpForm->addRow("URL", url_);
    httpForm->addRow("期待するｽﾃｰﾀｽ", status_);
    httpForm->addRow("ｷｰﾜｰﾄﾞ", keywordRow);
    httpForm->addRow("", flags);
    httpForm->addRow("CA ﾌｧｲﾙ", caFile_);
    httpForm->addRow("証明書期限の警告", warningDays_);

    auto* tcp = new QWidget(this);
    host_ = lineEdit(tcp, kHostBox);
    // Port 0 is allowed by the box itself; whether it is acceptable is left to
    // settings::CheckProblem in problem().
    port_ = spinBox(tcp, kPortBox, 0, 65535, "");
    auto* tcpForm = new QFormLayout(tcp);
    tcpForm->setContentsMargins(0, 0, 0, 0);
    tcpForm->addRow("ﾎｽﾄ", host_);
    tcpForm->addRow("ﾎﾟｰﾄ", port_);

    // Page indexes match the kind list: 0 is an empty widget for heartbeats only, 1 the HTTP form,
    // 2 the TCP form.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(new QWidget(this));
    pages_->addWidget(http);
    pages_->addWidget(tcp);

    timing_ = new QWidget(this);
    // Timeout and interval go up to settings::kLongestCheckInterval seconds, the no-answer time up
    // to seven times that; all start at 1, so a stored 0 shows as 1.
    timeout_ = spinBox(timing_, kTimeoutBox, 1, settings::kLongestCheckInterval, " 秒");
    interval_ = spinBox(timing_, kIntervalBox, 1, settings::kLongestCheckInterval, " 秒");
    unstable_ = spinBox(timing_, kUnstableBox, 1, settings::kLongestCheckInterval * 7, " 秒");
    auto* timing = new QHBoxLayout(timing_);
    timing->setContentsMargins(0, 0, 0, 0);
    // The labels and boxes go in as interval, timeout, no-answer time, which is not the order the
    // boxes were made in.
    for (auto [label, box] : {std::pair{"間隔", interval_}, {"ﾀｲﾑｱｳﾄ", timeout_}, {"無応答時間", unstable_}}) {
        timing->addWidget(new QLabel(label, timing_));
        timing->addWidget(box);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kind_);
    layout->addWidget(pages_);
    layout->addWidget(timing_);
    // Connected before setCheck({}), so the page follows the list from here on.
    connect(kind_, &QComboBox::currentIndexChanged, this, &CheckPanel::showKind);
    // Fills every control from a default-constructed check, so page visibility and box values are
    // consistent before any caller sets a check.
    setCheck({});
}

// Kind 0 hides both the page area and the timing row; other kinds show the page of the same index.
void CheckPanel::showKind(int kind) {
    pages_->setCurrentIndex(kind);
    pages_->setVisible(kind != 0);
    timing_->setVisible(kind != 0);
}

void CheckPanel::setCheck(const settings::ApplicationCheck& check) {
    // Kept whole so check() can carry back the fields this panel has no control for.
    set_ = check;
    kind_->setCurrentIndex(static_cast<int>(check.kind));
    // Called directly because setCurrentIndex emits currentIndexChanged only when the index
    // changes; on a kind equal to the current one the page would otherwise stay as it was.
    showKind(static_cast<int>(check.kind));
    url_->setText(qs(check.url));
    head_->setChecked(check.method == settings::CheckMethod::Head);
    status_->setText(qs(check.expectedStatus.text()));
    keyword_->setText(qs(check.keyword));
    keywordAbsent_->setChecked(check.keywordAbsent);
    redirects_->setChecked(check.followRedirects);
    verify_->setChecked(check.verifyCertificate);
    caFile_->setText(qs(check.caFile));
    warningDays_->setValue(check.certificateWarningDays);
    host_->setText(qs(check.host));
    // QSpinBox clamps values outside its range, so a stored port above 65535 comes back from
    // check() as 65535.
    port_->setValue(check.port);
    timeout_->setValue(check.timeoutSeconds);
    interval_->setValue(check.intervalSeconds);
    unstable_->setValue(check.unstableSeconds);
}

settings::ApplicationCheck CheckPanel::check() const {
    // Starting from set_ is what keeps the unshown fields.
    settings::ApplicationCheck check = set_;
    check.kind = static_cast<settings::CheckKind>(kind_->currentIndex());
    check.url = url_->text().trimmed().toStdString();
    check.method = head_->isChecked() ? settings::CheckMethod::Head : settings::CheckMethod::Get;
    // Text that does not parse becomes a default ExpectedStatus here; problem() reports such text
    // for HTTP instead of letting it pass.
    check.expectedStatus =
        settings::ExpectedStatus::parse(status_->text().toStdString()).value_or(settings::ExpectedStatus());
    // Taken as typed, spaces included, unlike the URL, CA file and host, which are trimmed.
    check.keyword = keyword_->text().toStdString();
    check.keywordAbsent = keywordAbsent_->isChecked();
    check.followRedirects = redirects_->isChecked();
    check.verifyCertificate = verify_->isChecked();
    check.caFile = caFile_->text().trimmed().toStdString();
    check.certificateWarningDays = warningDays_->value();
    check.host = host_->text().trimmed().toStdString();
    check.port = port_->value();
    check.timeoutSeconds = timeout_->value();
    check.intervalSeconds = interval_->value();
    check.unstableSeconds = unstable_->value();
    return check;
}

std::optional<std::pair<std::string, QWidget*>> CheckPanel::problem() const {
    const auto made = check();
    // An empty status field is not a fault, since check() then stores the default; only non-empty
    // text that does not parse is, and only for the HTTP kind.
    if (made.kind == settings::CheckKind::Http && !status_->text().trimmed().isEmpty() &&
        !settings::ExpectedStatus::parse(status_->text().toStdString()))
        return std::pair{std::string("期待するｽﾃｰﾀｽは 200 や 200-299,301 のように 100 から 599 のｺｰﾄﾞで指定してください。"),
                         static_cast<QWidget*>(status_)};
    // Otherwise settings::CheckProblem judges the whole check; nullopt means it can be saved.
    const auto problem = settings::CheckProblem(made);
    if (!problem) return std::nullopt;
    // The focused field is the URL for HTTP, else the host when it is empty, else the port: for
    // TCP with host "db" and port 0, a problem points at the port.
    QWidget* field = made.kind == settings::CheckKind::Http ? static_cast<QWidget*>(url_)
                     : made.host.empty()                     ? static_cast<QWidget*>(host_)
                                                             : static_cast<QWidget*>(port_);
    return std::pair{*problem, field};
}

}  // namespace tolvar::console
