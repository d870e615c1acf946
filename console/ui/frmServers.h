#pragma once
// The servers this console watches through their MQTT brokers: a list with
// add, change and remove, and the fields of the chosen entry below it. OK
// stores the list in the administrator's own registry.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <optional>
#include <vector>

#include "console/core/console_context.h"
#include "channel/mqtt/remote_servers.h"

namespace tolvar::console {

class frmServers : public QDialog {
    Q_OBJECT
public:
    // The controls' names (objectName).
    static constexpr const char* kList = "serverList";  // columns: machine, URL
    static constexpr const char* kFrame = "serverFrame";
    static constexpr const char* kUrlBox = "urlBox";
    static constexpr const char* kUserBox = "userBox";
    static constexpr const char* kPasswordFileBox = "passwordFileBox";
    static constexpr const char* kPasswordFileButton = "passwordFileButton";
    static constexpr const char* kCaFileBox = "caFileBox";
    static constexpr const char* kCaFileButton = "caFileButton";
    static constexpr const char* kPrefixBox = "prefixBox";
    static constexpr const char* kMachineBox = "machineBox";
    static constexpr const char* kAddButton = "addButton";
    static constexpr const char* kChangeButton = "changeButton";
    static constexpr const char* kRemoveButton = "removeButton";
    static constexpr const char* kButtons[2] = {"Command1_0", "Command1_1"};  // OK, cancel
    static constexpr const char* kOkButton = kButtons[0];
    static constexpr const char* kCancelButton = kButtons[1];

    explicit frmServers(ConsoleContext& context, QWidget* parent = nullptr);

    const std::vector<settings::Broker>& servers() const { return servers_; }

private:
    QWidget* buildFields();
    void browse(QLineEdit* box, const char* filter);
    void showList(int current);
    void showEntry(int row);
    // The fields as an entry; nothing (and the reason shown) when unusable.
    std::optional<settings::Broker> checkedEntry();
    void add();
    void change();
    void remove();
    void okOrCancel(int index);

    ConsoleContext& context_;
    std::vector<settings::Broker> servers_;
    QTableWidget* list_;
    QLineEdit* urlBox_;
    QLineEdit* userBox_;
    QLineEdit* passwordFileBox_;
    QLineEdit* caFileBox_;
    QLineEdit* prefixBox_;
    QLineEdit* machineBox_;
    QPushButton* changeButton_;
    QPushButton* removeButton_;
};

}  // namespace tolvar::console
