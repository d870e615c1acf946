#include "settings/server_values.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/registry_names.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

// Each value reads as its own name: a field filled from the wrong value shows.
std::string ownName(const char* name) { return name; }

TEST(ServerValuesTest, EachFieldHoldsItsOwnValue) {
    const MailServerValues mail = readMailServerValues(ownName);
    const std::pair<std::string, const char*> mailCases[] = {
        {mail.smtpIp, kSmtpIpValue},     {mail.smtpPort, kSmtpPortValue},     {mail.adminMail, kAdminMailValue},
        {mail.smtpTls, kSmtpTlsValue},   {mail.smtpUser, kSmtpUserValue},     {mail.smtpCaFile, kSmtpCaFileValue},
        {mail.smtpPasswordFile, kSmtpPasswordFileValue}};
    for (const auto& [field, name] : mailCases) EXPECT_EQ(field, name);

    const BrokerValues broker = readBrokerValues(ownName);
    const std::pair<std::string, const char*> brokerCases[] = {
        {broker.mqttUrl, kMqttUrlValue},       {broker.mqttUser, kMqttUserValue},
        {broker.mqttPasswordFile, kMqttPasswordFileValue}, {broker.mqttCaFile, kMqttCaFileValue},
        {broker.mqttPrefix, kMqttPrefixValue}, {broker.machineName, kMachineNameValue}};
    for (const auto& [field, name] : brokerCases) EXPECT_EQ(field, name);
}

TEST(ServerValuesTest, TheMachinesRegistryGivesItsStringValuesOfRegKey) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    machine.setString(kRegKey, kSmtpIpValue, "mail.example.jp");
    machine.setDWord(kRegKey, kSmtpPortValue, 587);  // not text: as if never set
    machine.setString(std::string(kRegKey) + "\\Other", kAdminMailValue, "elsewhere@example.jp");
    const MailServerValues mail = readMailServerValues(regKeyTextOf(machine));
    EXPECT_EQ(mail.smtpIp, "mail.example.jp");
    EXPECT_EQ(mail.smtpPort, "");
    EXPECT_EQ(mail.adminMail, "");
}

}  // namespace
}  // namespace tolvar::settings
