#pragma once
// The progress window that starts or stops the monitoring service of one
// application: works out the steps from the service's state and runs them
// one after another (register and unregister through the engine, start
// and stop through the service control manager), then hides itself.
#include <QDialog>
#include <QLabel>
#include <vector>

#include "console/core/clsGlobFun.h"
#include "console/core/clsNtSrvControl.h"
#include "console/core/console_context.h"
#include "console/core/service_steps.h"
#include "console/ui/IPC.h"

namespace tolvar::console {

class frmRunService : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kProgressText = "Label1";
    static constexpr const char* kPicture = "Picture1";
    static constexpr const char* kProcessControl = "IPC1";

    // How long the window waits after a stop before the next step.
    static constexpr std::chrono::milliseconds kPauseAfterStop{5000};
    static constexpr std::int32_t kEngineTimeOut = 30000;

    explicit frmRunService(ConsoleContext& context, QWidget* parent = nullptr);

    // Before the window is shown: the engine program, the service, start
    // (Enable) or stop, and the engine's option (the application's id).
    void SetService(const std::string& ExePath, const std::string& SrvName, bool Enable, const std::string& SrvOption);

    const std::vector<ServiceStep>& Steps() const { return steps_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Each step runs from the event loop, so the window stays live between steps.
    void queueNextStep();
    void nextStep();
    void runStep(ServiceStep step);
    void runEngineProgram(ServiceStep step, const char* progress);
    void recordAsked(bool start);
    void startService();
    void stopService();
    void commandFinished(int errorFlag, const QString& message);
    void commandFailed(short number);
    void showProgress(const std::string& text);
    void fail(const std::string& text, MsgIcon icon);

    ConsoleContext& context_;
    clsGlobFun globFun_;
    clsNtSrvControl services_;
    std::string exePath_;
    std::string serviceName_;
    std::string option_;
    std::vector<ServiceStep> steps_;
    int stepIndex_ = -1;
    bool started_ = false;

    QLabel* progressText_;
    QLabel* picture_;
    IPC* processControl_;
};

}  // namespace tolvar::console
