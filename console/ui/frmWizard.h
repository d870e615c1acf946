#pragma once
// The two-page wizard that asks for the times of an application's monitoring
// source and whether the server is restarted on a hang, then opens the source
// in a source window. Modeless; deletes itself when closed.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>

#include "console/core/console_context.h"
#include "console/core/source_generation.h"
#include "console/ui/cltSelMin.h"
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
    static constexpr int kLastPage = 1;

    // appPath: the console's folder, where the template lies; ends in "/".
    frmWizard(ConsoleContext& context, std::string appPath, QWidget* parent = nullptr);

    // Takes a private copy of the application's element and its Id.
    void SetData(const tolvar::xml::ElementRef& element);

    int CurrentPage() const { return page_; }
    PageLanguage Language() const;

private:
    QFrame* buildUnstablePage();
    QFrame* buildRestartPage();
    // Shows the current page, or generates the source and closes past the last.
    void showPage();
    void turnPage(int step);  // -1 back, +1 next or finish
    void enableDelay();       // the delay follows the restart box
    void generate();

    ConsoleContext& context_;
    std::string appPath_;
    std::int32_t appId_ = 0;
    int page_ = 0;

    QLabel* picture_;
    std::array<QFrame*, 2> pages_{};
    std::array<cltSelMin*, 2> minutes_{};  // unstable time, restart delay
    QCheckBox* restartBox_;
    std::array<QLabel*, 2> delayTexts_{};
    std::array<QRadioButton*, 2> languages_{};  // ASP, PHP
    QPushButton* backButton_;
    QPushButton* nextButton_;
    QPushButton* cancelButton_;
};

}  // namespace tolvar::console
