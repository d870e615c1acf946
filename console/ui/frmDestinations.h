#pragma once
// Where an application's alerts go besides mail and the plain webhooks: a row
// a destination (its format, name, server, target, secret file and body
// template) with the alert kinds it takes, and a test alert to the saved ones.
#include <QDialog>
#include <QProcess>
#include <QTableWidget>
#include <string>
#include <vector>

#include "console/core/message_box.h"
#include "settings/destinations.h"

namespace tolvar::console {

class frmDestinations : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTable = "destinationTable";
    static constexpr const char* kAddButton = "destinationAddButton";
    static constexpr const char* kRemoveButton = "destinationRemoveButton";
    static constexpr const char* kTestButton = "destinationTestButton";
    static constexpr const char* kOkButton = "destinationOkButton";
    static constexpr const char* kCancelButton = "destinationCancelButton";
    // Columns before the kinds' check boxes.
    enum Column { Format, Name, Url, Target, SecretFile, Template, FirstKind };

    // testProgram: tolvar-notify, which sends the test alert of notifyId. An
    // empty notifyId edits the machine's list, which has no test alert of its
    // own: an application that names none sends its test alert to it.
    frmDestinations(const std::vector<settings::Destination>& destinations, std::string notifyId,
                    std::string testProgram, MessageBox& messages, QWidget* parent = nullptr);

    bool SaveFlag() const { return saveFlag_; }
    // The edited destinations once saved; until then those given.
    const std::vector<settings::Destination>& Destinations() const { return destinations_; }

private:
    void addRow(const settings::Destination& destination);
    std::vector<settings::Destination> rows() const;
    void sendTest();

    QTableWidget* table_;
    QProcess* test_;
    std::vector<settings::Destination> destinations_;
    const std::string notifyId_;
    const std::string testProgram_;
    MessageBox& messages_;
    bool saveFlag_ = false;
};

}  // namespace tolvar::console
