/*
 * Runs the steps that register, unregister, start or stop one application's monitoring service,
 * one at a time. SetService works out the list with ServiceSteps from the wanted state and the
 * service's current state, and the first show starts the chain. Register and unregister run the
 * engine program through the IPC control and continue from its CommandFinished signal. Start and
 * stop call the service control layer directly and continue when it returns, with a stop followed
 * by a fixed pause. A failure shows a message and hides the window; after the last step the window
 * also hides.
 */
#include "console/ui/frmRunService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "console/core/console_errors.h"
#include "console/core/engine_commands.h"
#include "history/incident_store.h"
#include "settings/notify_id.h"

namespace tolvar::console {

namespace {

const std::string kCommandFailed = "サービス処理がただしくできませんでした。";

}  // namespace

frmRunService::frmRunService(ConsoleContext& context, QWidget* parent)
    : QDialog(parent), context_(context), globFun_(context), services_(context.services) {
    setObjectName("frmRunService");
    setWindowTitle("サービス操作のステータス");

    picture_ = new QLabel(this);
    picture_->setObjectName(kPicture);
    picture_->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    progressText_ = new QLabel("ｻｰﾋﾞｽ操作を開始しています。...", this);
    progressText_->setObjectName(kProgressText);
    progressText_->setMinimumWidth(320);
    progressText_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture_);
    layout->addWidget(progressText_, 1);

    processControl_ = new IPC(this);
    processControl_->setObjectName(kProcessControl);
    connect(processControl_, &IPC::CommandFinished, this, &frmRunService::commandFinished);
    connect(processControl_, &IPC::CommandFailed, this, &frmRunService::commandFailed);
    // CommandDone calls the control's own Finish, so this dialog only handles the finished and
    // failed signals.
    connect(processControl_, &IPC::CommandDone, processControl_, &IPC::Finish);

    adjustSize();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is centred on the primary screen, not on its parent.
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
}

void frmRunService::SetService(const std::string& ExePath, const std::string& SrvName, bool Enable,
                               const std::string& SrvOption) {
    exePath_ = ExePath;
    serviceName_ = SrvName;
    option_ = SrvOption;
    // Set to -1 so that the first nextStep moves to index 0.
    stepIndex_ = -1;
    steps_ = ServiceSteps(Enable, globFun_.CheckServiceStatus(SrvName));
}

void frmRunService::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show starts the chain; showing the window again does not run the steps twice.
    if (started_) return;
    started_ = true;
    // Queued, so the first step runs after the show event has been handled.
    queueNextStep();
}

void frmRunService::queueNextStep() { QMetaObject::invokeMethod(this, &frmRunService::nextStep, Qt::QueuedConnection); }

void frmRunService::nextStep() {
    ++stepIndex_;
    // Past the last step, which includes an empty list, the window just hides.
    if (stepIndex_ >= static_cast<int>(steps_.size())) {
        hide();
        return;
    }
    runStep(steps_[static_cast<std::size_t>(stepIndex_)]);
}

void frmRunService::runStep(ServiceStep step) {
    switch (step) {
        case ServiceStep::Register: runEngineProgram(step, ")ｻｰﾋﾞｽを登録しています..."); break;
        case ServiceStep::Unregister: runEngineProgram(step, ")ｻｰﾋﾞｽの登録を削除しています..."); break;
        case ServiceStep::Start: startService(); break;
        case ServiceStep::Stop: stopService(); break;
    }
}

void frmRunService::showProgress(const std::string& text) {
    // The step texts start with ")", so the message reads as the service name in parentheses
    // followed by the text. A service "Svc" gives "(Svc)ｻｰﾋﾞｽを起動しています...".
    progressText_->setText(QString::fromStdString("(" + serviceName_ + text));
    // Painted now: the service layer's call that follows may take a while.
    progressText_->repaint();
}

// The step ends when the process control reports the command's end.
void frmRunService::runEngineProgram(ServiceStep step, const char* progress) {
    showProgress(progress);
    processControl_->TimeOut = kEngineTimeOut;
    processControl_->Run(EngineCommand(exePath_, step, option_));
}

// The history says who started or stopped the monitoring. The start or stop
// itself is done: a history that cannot be written now does not undo it.
void frmRunService::recordAsked(bool start) {
    // Only a service name that applicationIdOf maps to an application id is recorded; any other
    // name is skipped silently.
    const auto id = settings::applicationIdOf(serviceName_);
    if (!id) return;
    try {
        // The record goes to the local machine's database and holds the id, whether this was a
        // start or a stop, and the account name.
        recordMonitoringAsked(context_.registry.localMachine().databasePath(), *id, start, accountName());
    } catch (const IncidentStoreError&) {
    }
}

void frmRunService::startService() {
    try {
        // The state is read again here, after any earlier register step. A service that is still
        // not installed ends the chain with a message rather than a start attempt.
        if (!isInstalled(globFun_.CheckServiceStatus(serviceName_))) {
            fail("ｻｰﾋﾞｽが正しく登録できませんでした。", MsgIcon::None);
            return;
        }
        showProgress(")ｻｰﾋﾞｽを起動しています...");
        services_.ServiceStart(serviceName_);
    } catch (const std::exception& error) {
        fail(errorDescription(error), MsgIcon::Critical);
        return;
    }
    // Reached only when the start call returned without raising.
    recordAsked(true);
    queueNextStep();
}

void frmRunService::stopService() {
    try {
        showProgress(")ｻｰﾋﾞｽを停止しています...");
        services_.ServiceStop(serviceName_);
    } catch (const std::exception& error) {
        fail(errorDescription(error), MsgIcon::Critical);
        return;
    }
    recordAsked(false);
    // The window may be closed and gone before the pause ends.
    context_.clock.pause(kPauseAfterStop, [window = QPointer(this)] {
        if (window) window->nextStep();
    });
}

// A zero flag means success and moves on to the next step. Any other flag ends the chain and shows
// the control's message under the fixed text.
void frmRunService::commandFinished(int errorFlag, const QString& message) {
    if (errorFlag == 0) {
        queueNextStep();
        return;
    }
    fail(kCommandFailed + "\r\n" + message.toStdString(), MsgIcon::Critical);
}

// Shows only the number reported by the control, under the same fixed text.
void frmRunService::commandFailed(short number) {
    fail(kCommandFailed + "\r\n" + std::to_string(number), MsgIcon::Critical);
}

// The remaining steps are dropped.
void frmRunService::fail(const std::string& text, MsgIcon icon) {
    context_.messages.show(text, MsgButtons::OK, icon);
    // hide() neither deletes nor resets the window, and nothing queues another step afterwards, so
    // stepIndex_ stays at the failed step.
    hide();
}

}  // namespace tolvar::console
