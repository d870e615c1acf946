#pragma once
// The mail server settings: SMTP server, port and sender address, below
// them the encryption and login, the administrator's restart command of a
// hung application, and what every alert of this machine shares (its
// machine name, the quiet time after a hang alert, the status page it links
// to and the destinations of the applications that name none).
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <string>
#include <vector>

#include "console/core/console_context.h"
#include "settings/destinations.h"

namespace tolvar::console {

class frmSystem : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kFrame = "Frame1";
    static constexpr const char* kFieldBoxes[3] = {"Text1_0", "Text1_1", "Text1_2"};  // server, sender, port
    static constexpr const char* kServerBox = kFieldBoxes[0];
    static constexpr const char* kSenderBox = kFieldBoxes[1];
    static constexpr const char* kPortBox = kFieldBoxes[2];
    static constexpr const char* kButtons[2] = {"Command1_0", "Command1_1"};  // OK, cancel
    static constexpr const char* kOkButton = kButtons[0];
    static constexpr const char* kCancelButton = kButtons[1];
    // The encryption and login group.
    static constexpr const char* kSecurityFrame = "securityFrame";
    static constexpr const char* kTlsBox = "tlsBox";  // items in the order of SmtpTls
    static constexpr const char* kUserBox = "userBox";
    static constexpr const char* kCaFileBox = "caFileBox";
    static constexpr const char* kCaFileButton = "caFileButton";
    static constexpr const char* kPasswordFileBox = "passwordFileBox";
    static constexpr const char* kPasswordFileButton = "passwordFileButton";
    static constexpr const char* kRestartCommandBox = "restartCommandBox";
    // The alerts' group: this machine's name in them, and the quiet time after a hang alert.
    static constexpr const char* kAlertFrame = "alertFrame";
    static constexpr const char* kMachineNameBox = "machineNameBox";
    static constexpr const char* kQuietBox = "quietBox";  // minutes; its lowest value: the engines' default
    static constexpr const char* kPublicUrlBox = "publicUrlBox";  // WebPublicUrl
    static constexpr const char* kDestinationsButton = "machineDestinationsButton";

    // settingsFile: SYSTEM201, beside which a machine's list of earlier versions may lie.
    frmSystem(ConsoleContext& context, std::string settingsFile, QWidget* parent = nullptr);

private:
    QWidget* buildSecurityFrame();
    QWidget* buildAlertFrame();
    bool alertPasses();
    void browse(QLineEdit* box, const char* filter);
    void editDestinations();
    void okOrCancel(int index);
    bool fieldsPass();
    bool securityPasses();
    // Asked off the window's thread (sudo may take its time); then saves, or
    // asks whether to save a command the engine could not run.
    void checkRestartCommandThenSave();
    void restartChecked(bool allowed, const std::string& reason);
    void save();

    ConsoleContext& context_;
    QLineEdit* fieldBoxes_[3];
    QPushButton* buttons_[2];
    QComboBox* tlsBox_;
    QLineEdit* userBox_;
    QLineEdit* caFileBox_;
    QLineEdit* passwordFileBox_;
    QLineEdit* restartCommandBox_;
    QLineEdit* machineNameBox_;
    QSpinBox* quietBox_;
    QLineEdit* publicUrlBox_;
    QPushButton* destinationsButton_;
    const std::string settingsFile_;
    std::vector<settings::Destination> machineDestinations_;
    bool destinationsEdited_ = false;  // stored at the save only then, so a list that did not read stays
};

}  // namespace tolvar::console
