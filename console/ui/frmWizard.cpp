/*
 * Builds a fixed-size window with a drawn picture on the left and two pages laid over each other
 * on the right, all placed in twips, with back, next and cancel buttons below. The first page
 * picks heartbeats, an HTTP(S) check or a TCP check, and the minutes before a hang is detected;
 * the second page asks whether to restart and after how many minutes. SetData loads the
 * application's Id and its stored check before use. turnPage refuses to leave the first page while
 * a chosen check cannot be made, and showPage, stepping past the last page, either generates the
 * heartbeat source or saves the check, then closes.
 */
#include "console/ui/frmWizard.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "console/core/alert_settings.h"
#include "console/core/settings_model.h"
#include "console/core/console_errors.h"
#include "console/core/source_generation.h"
#include "console/core/window_placement.h"
#include "console/ui/frmSourceView.h"
#include "settings/check_arguments.h"
#include "settings/check_command.h"

namespace tolvar::console {

namespace {

// Placement of the pages, in twips.
constexpr int kPageLeft = 2100;
constexpr int kPageTop = 120;
constexpr int kPageWidth = 4000;
constexpr int kPictureHeight = 3900;

// The picture on the left: a page of source with a pulse on it.
QPixmap wizardPicture(int width, int height) {
    // Fills the whole pixmap with a vertical gradient before drawing anything else. The sheet sits
    // a fifth in from the left and top, three fifths wide and two fifths high; at 120 by 260
    // pixels it starts at (24, 52) and measures 72 by 104.
    QPixmap picture(width, height);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(10, 20, 60));
    sky.setColorAt(1, QColor(70, 130, 200));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect sheet(width / 5, height / 5, width * 3 / 5, height * 2 / 5);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(245, 245, 235));
    painter.drawRect(sheet);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    for (int line = 1; line <= 5; ++line) {
        const int y = sheet.top() + line * sheet.height() / 7;
        painter.drawLine(sheet.left() + 8, y, sheet.right() - 8 - (line % 3) * 10, y);
    }
    painter.setPen(QPen(QColor(120, 255, 120), 3));
    // The pulse runs a sixth of the height below the sheet: flat, then up 22 pixels, down to 20
    // below the base, back to the base and flat to an eighth of the width from the right.
    const int base = sheet.bottom() + height / 6;
    const int l = width / 8;
    painter.drawPolyline(QPolygon({{l, base}, {l + 25, base}, {l + 35, base - 22}, {l + 47, base + 20},
                                   {l + 57, base}, {width - l, base}}));
    return picture;
}

// The label has no parent until a layout places it.
QLabel* wrappedText(const char* name, const char* text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

frmWizard::frmWizard(ConsoleContext& context, SettingsDocument& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), settings_(settings) {
    setObjectName("frmWizard");
    // Qt::Window makes this a top-level window even when it has a parent, and WA_DeleteOnClose
    // deletes it on every close, cancel included.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("ｿｰｽ作成");

    // The picture and both pages share this height, and the buttons sit below it.
    const int pictureHeight = twipsToPixels(kPictureHeight);
    picture_ = new QLabel(this);
    picture_->setObjectName(kPicture);
    picture_->setGeometry(twipsToPixels(120), twipsToPixels(kPageTop), twipsToPixels(1860), pictureHeight);
    // The pixmap is drawn after setGeometry so that it matches the label's size in pixels.
    picture_->setPixmap(wizardPicture(picture_->width(), picture_->height()));

    // The pages are built before the tab order and focus below, because those use the controls
    // made inside them.
    pages_[0] = buildUnstablePage();
    pages_[1] = buildRestartPage();
    for (QFrame* page : pages_) {
        // Both pages take the same rectangle; showPage shows one of them and hides the other.
        page->setParent(this);
        page->setGeometry(twipsToPixels(kPageLeft), twipsToPixels(kPageTop), twipsToPixels(kPageWidth), pictureHeight);
    }

    // The buttons are 84 by 26 pixels, not twips, and sit 12 pixels under the pages; the window's
    // height leaves 12 more pixels below them.
    const int buttonTop = twipsToPixels(kPageTop) + pictureHeight + 12;
    auto addButton = [this, buttonTop](const char* name, const char* caption, int left) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setGeometry(left, buttonTop, 84, 26);
        return button;
    };
    backButton_ = addButton(kBackButton, "戻る", twipsToPixels(kPageLeft));
    nextButton_ = addButton(kNextButton, "次へ", twipsToPixels(kPageLeft) + 90);
    nextButton_->setDefault(true);
    connect(backButton_, &QPushButton::clicked, this, [this] { turnPage(-1); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { turnPage(+1); });
    // Its right edge lines up with the right edge of the pages.
    cancelButton_ = addButton(kCancelButton, "ｷｬﾝｾﾙ", twipsToPixels(kPageLeft + kPageWidth) - 84);
    connect(cancelButton_, &QPushButton::clicked, this, &QWidget::close);
    // The width adds a 120-twip margin on the right, matching the picture's left margin.
    setFixedSize(twipsToPixels(kPageLeft + kPageWidth + 120), buttonTop + 26 + 12);
    // The language, the way of watching and the check's target come last: the
    // wizard opens on the minutes, and from them the tab key still goes to "次へ".
    setTabOrder(cancelButton_, languages_[0]);
    setTabOrder(languages_[0], languages_[1]);
    setTabOrder(languages_[1], url_);
    setTabOrder(url_, host_);
    setTabOrder(host_, port_);
    setTabOrder(port_, kinds_[0]);
    setTabOrder(kinds_[0], kinds_[1]);
    setTabOrder(kinds_[1], kinds_[2]);
    minutes_[0]->setFocus();

    // Both selectors start at one minute with no caption; SetData may replace these values
    // afterwards.
    for (cltSelMin* minutes : minutes_) {
        minutes->setCaption("");
        minutes->setValue(1);
    }
    // The restart box starts unchecked, so the delay starts disabled; showPage then shows the
    // first page.
    enableDelay();
    showPage();
}

QFrame* frmWizard::buildUnstablePage() {
    auto* page = new QFrame;
    page->setObjectName(kPages[0]);
    auto* layout = new QVBoxLayout(page);
    auto* kindFrame = new QGroupBox("監視方法");
    kindFrame->setObjectName("Frame3");
    auto* kindRow = new QHBoxLayout(kindFrame);
    const char* kindCaptions[3] = {"ﾊｰﾄﾋﾞｰﾄ", "HTTP(S)", "TCP"};
    for (int index = 0; index < 3; ++index) {
        kinds_[index] = new QRadioButton(kindCaptions[index]);
        kinds_[index]->setObjectName(kKinds[index]);
        kindRow->addWidget(kinds_[index]);
        // toggled also fires for the button being switched off; only the one switched on updates
        // the page.
        connect(kinds_[index], &QRadioButton::toggled, this, [this](bool on) {
            if (on) showKind();
        });
    }
    kindFrame->setToolTip("ﾊｰﾄﾋﾞｰﾄ: ｿｰｽをｱﾌﾟﾘｹｰｼｮﾝに追加します。\n"
                          "HTTP(S), TCP: ｴﾝｼﾞﾝが確認します。ｿｰｽは不要です。");
    layout->addWidget(kindFrame);
    layout->addWidget(
        wrappedText("Label1_0", "ｱﾌﾟﾘｹｰｼｮﾝが無応答になってから、ﾄﾙﾊﾞｰとして検出するまでの時間を設定してください。"));
    minutes_[0] = new cltSelMin;
    minutes_[0]->setObjectName(kMinutes[0]);
    layout->addWidget(minutes_[0]);
    layout->addWidget(wrappedText("Label1_1", "ﾄﾙﾊﾞｰと検出された場合には、ﾒｰﾙ通知や再起動を行います。"));
    layout->addStretch();

    // The stack follows the order of the kinds, since showKind uses Kind() as its index: the
    // language group goes with heartbeats, then comes the URL, then the host and port.
    targets_ = new QStackedWidget;
    auto* languageFrame = new QGroupBox("ｿｰｽの言語");
    languageFrame->setObjectName("Frame2");
    auto* languageRow = new QHBoxLayout(languageFrame);
    const char* captions[2] = {"ASP", "PHP"};
    for (int index = 0; index < 2; ++index) {
        languages_[index] = new QRadioButton(captions[index]);
        languages_[index]->setObjectName(kLanguages[index]);
        languageRow->addWidget(languages_[index]);
    }
    // PHP first: it runs on the web servers of Linux, ASP does not.
    languages_[1]->setChecked(true);
    targets_->addWidget(languageFrame);

    auto* urlFrame = new QGroupBox("確認する URL");
    url_ = new QLineEdit;
    url_->setObjectName(kUrlBox);
    url_->setPlaceholderText("https://www.example.com/");
    (new QHBoxLayout(urlFrame))->addWidget(url_);
    targets_->addWidget(urlFrame);

    auto* tcpFrame = new QGroupBox("確認するﾎｽﾄとﾎﾟｰﾄ");
    host_ = new QLineEdit;
    host_->setObjectName(kHostBox);
    host_->setPlaceholderText("db.example.com");
    port_ = new QSpinBox;
    port_->setObjectName(kPortBox);
    // Port 0 is accepted here; CheckProblem decides whether the check can be made.
    port_->setRange(0, 65535);
    auto* tcpRow = new QHBoxLayout(tcpFrame);
    tcpRow->addWidget(host_, 1);
    tcpRow->addWidget(port_);
    targets_->addWidget(tcpFrame);
    layout->addWidget(targets_);
    // Checked only now, because the toggle calls showKind, which needs targets_; the window is not
    // yet visible, so no focus moves.
    kinds_[0]->setChecked(true);
    return page;
}

QFrame* frmWizard::buildRestartPage() {
    auto* page = new QFrame;
    page->setObjectName(kPages[1]);
    auto* layout = new QVBoxLayout(page);
    restartBox_ = new QCheckBox("ﾄﾙﾊﾞｰ時の再起動");
    restartBox_->setObjectName(kRestartBox);
    // clicked, unlike toggled, fires only on the user's click, so SetData calls enableDelay itself
    // after its setChecked.
    connect(restartBox_, &QCheckBox::clicked, this, &frmWizard::enableDelay);
    layout->addWidget(restartBox_);
    delayTexts_[0] = wrappedText(kDelayTexts[0], "ﾄﾙﾊﾞｰ検出後、再起動を開始するまでの時間を設定してください。");
    layout->addWidget(delayTexts_[0]);
    minutes_[1] = new cltSelMin;
    minutes_[1]->setObjectName(kMinutes[1]);
    layout->addWidget(minutes_[1]);
    delayTexts_[1] = wrappedText(kDelayTexts[1],
                                 "この間にﾄﾙﾊﾞｰ通知（ﾒｰﾙ送信）を行います。通知する管理者の人数により適切な時間を設定して"
                                 "ください。なお、ﾄﾙﾊﾞｰ検出後であってもこの間に無応答が解消された場合は再起動を行いません。");
    layout->addWidget(delayTexts_[1]);
    layout->addStretch();
    return page;
}

void frmWizard::SetData(const tolvar::xml::ElementRef& element) {
    appId_ = applicationId(element);
    storedCheck_ = ReadCheck(element);
    // Without an enabled stored check, only the Id is taken and the controls keep their heartbeat
    // defaults.
    if (!storedCheck_.enabled()) return;
    // An application watched by a check starts from it.
    kinds_[static_cast<int>(storedCheck_.kind)]->setChecked(true);
    url_->setText(QString::fromStdString(storedCheck_.url));
    host_->setText(QString::fromStdString(storedCheck_.host));
    port_->setValue(storedCheck_.port);
    // Seconds round up to whole minutes and are held between 1 and 60: 90 s gives 2, 0 gives 1,
    // 4000 gives 60.
    minutes_[0]->setValue(std::clamp((storedCheck_.unstableSeconds + 59) / 60, 1, 60));
    restartBox_->setChecked(storedCheck_.restart);
    minutes_[1]->setValue(std::clamp((storedCheck_.restartDelaySeconds + 59) / 60, 1, 60));
    enableDelay();
}

PageLanguage frmWizard::Language() const {
    // Any state other than PHP checked counts as ASP.
    return languages_[1]->isChecked() ? PageLanguage::Php : PageLanguage::Asp;
}

settings::CheckKind frmWizard::Kind() const {
    // Index 0, heartbeats, is not tested; with it checked, the loop falls through to None.
    for (int index = 1; index < 3; ++index)
        if (kinds_[index]->isChecked()) return static_cast<settings::CheckKind>(index);
    return settings::CheckKind::None;
}

void frmWizard::showKind() {
    const int kind = static_cast<int>(Kind());
    targets_->setCurrentIndex(kind);
    // Before the window is shown, as during the constructor and SetData, the page changes but the
    // focus stays where it is.
    if (!isVisible()) return;
    if (kind == 1) url_->setFocus();
    if (kind == 2) host_->setFocus();
}

settings::ApplicationCheck frmWizard::chosenCheck() const {
    // The stored check's other values are kept only when the kind stays the same; a changed kind
    // starts from a default check. The URL is set only for HTTP(S) and the host and port only for
    // TCP, so the other fields keep the base's values.
    settings::ApplicationCheck check = storedCheck_.kind == Kind() ? storedCheck_ : settings::ApplicationCheck();
    check.kind = Kind();
    if (check.kind == settings::CheckKind::Http) check.url = url_->text().trimmed().toStdString();
    if (check.kind == settings::CheckKind::Tcp) {
        check.host = host_->text().trimmed().toStdString();
        check.port = port_->value();
    }
    // Minutes become seconds: 3 gives 180.
    check.unstableSeconds = minutes_[0]->Value() * 60;
    check.restart = restartBox_->isChecked();
    check.restartDelaySeconds = minutes_[1]->Value() * 60;
    settings::fitCheckTimes(check);
    return check;
}

bool frmWizard::checkIsUsable() {
    // An empty result means the check can be made; otherwise it holds the message to show.
    const auto problem = settings::CheckProblem(chosenCheck());
    if (!problem) return true;
    context_.messages.show(*problem, MsgButtons::OK, MsgIcon::Exclamation);
    // Focus goes to the URL for HTTP(S); for TCP it goes to the host when that is blank, and to
    // the port otherwise.
    QWidget* field = Kind() == settings::CheckKind::Http ? static_cast<QWidget*>(url_)
                     : host_->text().trimmed().isEmpty()  ? static_cast<QWidget*>(host_)
                                                          : static_cast<QWidget*>(port_);
    field->setFocus();
    return false;
}

void frmWizard::showPage() {
    // Past the last page, the wizard makes the source for heartbeats or saves the check, and then
    // closes, which deletes it. generate and saveCheck show their own errors, and the window
    // closes after those as well.
    if (page_ > kLastPage) {
        if (Kind() == settings::CheckKind::None) generate();
        else saveCheck();
        close();
        return;
    }
    for (int index = 0; index <= kLastPage; ++index) pages_[index]->setVisible(index == page_);
    pages_[page_]->raise();
    // Back is disabled on the first page, so the buttons never take page_ below 0.
    backButton_->setEnabled(page_ != 0);
    nextButton_->setText(page_ == kLastPage ? "完了" : "次へ");
}

void frmWizard::turnPage(int step) {
    // Only a forward step off the first page with a check chosen is tested; going back, or
    // finishing from the second page, is not.
    if (step > 0 && page_ == 0 && Kind() != settings::CheckKind::None && !checkIsUsable()) return;
    page_ += step;
    showPage();
}

void frmWizard::enableDelay() {
    const bool restart = restartBox_->isChecked();
    minutes_[1]->setEnable(restart);
    for (QLabel* text : delayTexts_) text->setEnabled(restart);
}

void frmWizard::generate() {
    try {
        // The answers take the minutes as chosen, while a check stores them as seconds.
        const SourceAnswers answers{appId_, restartBox_->isChecked(), minutes_[0]->Value(), minutes_[1]->Value(),
                                    Language()};
        const std::string source = GenerateSource(settings_.AppPath(), answers);
        // What the source sends is what a push without values sends.
        writeWizardPushValues(context_.registry.localMachine(), appId_,
                              {static_cast<std::uint32_t>(answers.unstableMinutes),
                               static_cast<std::uint32_t>(answers.restartMinutes), answers.restart});
        // The view is held by unique_ptr until setSource returns, so an exception before show
        // destroys it; release gives up the pointer only once the view is shown.
        auto view = std::make_unique<frmSourceView>(context_);
        view->setSource(QString::fromStdString(source), answers.language);
        view.release()->show();
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
}

// The engine makes the check itself: nothing is added to the application.
void frmWizard::saveCheck() {
    try {
        // The application is looked up again by Id at save time; when it is gone, the message says
        // so and nothing is written.
        const auto application = settings::findApplication(settings_.ApplicationsElement, appId_);
        if (!application) {
            context_.messages.show("ｱﾌﾟﾘｹｰｼｮﾝが見つかりません。削除された可能性があります。", MsgButtons::OK,
                                   MsgIcon::Exclamation);
            return;
        }
        const settings::ApplicationCheck check = chosenCheck();
        // The check is written into the application element, and then the whole settings document
        // is saved.
        WriteCheck(application, check);
        settings_.Save();
        // The message names the URL for HTTP(S), and the host with its port otherwise.
        const std::string target = check.kind == settings::CheckKind::Http
                                       ? check.url
                                       : check.host + " (ﾎﾟｰﾄ " + std::to_string(check.port) + ")";
        // intervalSeconds comes from the check as chosenCheck built it, either kept from the
        // stored check or taken from the default.
        context_.messages.show("確認を保存しました。ｿｰｽの追加は不要です。\r\nｴﾝｼﾞﾝが " + target + " を " +
                                   std::to_string(check.intervalSeconds) + " 秒ごとに確認します。",
                               MsgButtons::OK, MsgIcon::Information);
    } catch (const std::exception& error) {
        showCommandError(context_.messages, error);
    }
}

}  // namespace tolvar::console
