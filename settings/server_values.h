#pragma once
// The machine's mail server and broker as the registry holds them under
// HKLM RegKey: the one list of which value fills which field, for the
// engine, the console and the setup check. Values are the stored text, empty
// when missing; what a missing value means is for each reader to say.
#include <functional>
#include <string>

#include "platform/registry.h"

namespace tolvar::settings {

struct MailServerValues {
    std::string smtpIp, smtpPort, adminMail, smtpTls, smtpUser, smtpCaFile, smtpPasswordFile;
};

struct BrokerValues {
    std::string mqttUrl, mqttUser, mqttPasswordFile, mqttCaFile, mqttPrefix, machineName;
};

// How one value of RegKey is read: its text, empty when missing.
using RegKeyText = std::function<std::string(const char* name)>;

MailServerValues readMailServerValues(const RegKeyText& text);
BrokerValues readBrokerValues(const RegKeyText& text);

// The string values of RegKey in the machine's registry (others read as missing).
RegKeyText regKeyTextOf(const Registry& localMachine);

}  // namespace tolvar::settings
