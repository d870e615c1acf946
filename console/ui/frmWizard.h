#pragma once
// The two-page wizard that asks how an application is watched, the times
// and whether the server is restarted on a hang. For heartbeats it opens the
// application's monitoring source in a source window; for a check the engine
// makes itself (HTTP(S) or TCP), which needs no source, it writes the
// application's check into the settings document and saves it. Modeless;
// deletes itself when closed.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QWidget>
#include <array>

#include "console/core/console_context.h"
#include "console/core/settings_document.h"
#include "console/core/source_generation.h"
#include "console/ui/cltSelMin.h"
#include "settings/application_check.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

class frmWizard : public QWidget {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kPages[2] = {"Frame1_0", "Frame1_1"};
    static constexpr const char* kPicture = "Picture1";
    static constexpr const char* kBackButton = "Command1_0";
    static constexpr const char* kNextButton = "Command1_1";  // "次へ", "完了" on the last page
    static constexpr const char* kCancelButton = "Command3";
    static constexpr const char* kMinutes[2] = {"cltSelMin1_0", "cltSelMin1_1"};  // unstable time, restart delay
    static constexpr const char* kRestartBox = "Check1";
    static constexpr const char* kDelayTexts[2] = {"Label2_0", "Label2_1"};
    static constexpr const char* kLanguages[2] = {"Option1_0", "Option1_1"};  // ASP, PHP
    // 監視方法: heartbeats (the source), an HTTP(S) or a TCP check; index = the stored kind.
    static constexpr const char* kKinds[3] = {"Option2_0", "Option2_1", "Option2_2"};
    static constexpr const char* kUrlBox = "checkUrl";
    static constexpr const char* kHostBox = "checkHost";
    static constexpr const char* kPortBox = "checkPort";
    static constexpr int kLastPage = 1;

    // The template lies in the settings' AppPath; a check is written into them.
    frmWizard(ConsoleContext& context, SettingsDocument& settings, QWidget* parent = nullptr);

    // Takes the application's Id and its check, if it has one, to start from.
    void SetData(const tolvar::xml::ElementRef& element);

    int CurrentPage() const { return page_; }
    PageLanguage Language() const;
    settings::CheckKind Kind() const;

private:
    QFrame* buildUnstablePage();
    QFrame* buildRestartPage();
    // Shows the current page, or generates the source and closes past the last.
    void showPage();
    void turnPage(int step);  // -1 back, +1 next or finish
    void enableDelay();       // the delay follows the restart box
    void generate();
    void showKind();  // the language for heartbeats, the URL or host for a check
    // The check as chosen, on the one stored (its other values kept).
    settings::ApplicationCheck chosenCheck() const;
    // False, having said why, when the check cannot be made as typed.
    bool checkIsUsable();
    void saveCheck();

    ConsoleContext& context_;
    SettingsDocument& settings_;
    std::int32_t appId_ = 0;
    settings::ApplicationCheck storedCheck_;
    int page_ = 0;

    QLabel* picture_;
    std::array<QFrame*, 2> pages_{};
    std::array<cltSelMin*, 2> minutes_{};  // unstable time, restart delay
    QCheckBox* restartBox_;
    std::array<QLabel*, 2> delayTexts_{};
    std::array<QRadioButton*, 2> languages_{};  // ASP, PHP
    std::array<QRadioButton*, 3> kinds_{};
    QStackedWidget* targets_;  // the language, the URL, the host and port
    QLineEdit* url_;
    QLineEdit* host_;
    QSpinBox* port_;
    QPushButton* backButton_;
    QPushButton* nextButton_;
    QPushButton* cancelButton_;
};

}  // namespace tolvar::console
