/*
 * Checks how registry values map to the mail server, the broker, the web settings, restart
 * commands and bounded numbers. readMailServer and readBroker take a function from value name to
 * text, and writeMailServer and writeBroker take a function that stores one value, so the tests
 * can check which name feeds which field and in what order values are written. The Registry forms
 * read only string values directly under kRegKey or an application's key. readNumber applies a
 * default and limits, and reports what was stored and which number it uses instead.
 */
#include "settings/server_values.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "settings/registry_names.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

// Each value reads as its own name: a field filled from the wrong value shows.
std::string ownName(const char* name) { return name; }

TEST(ServerValuesTest, EachFieldHoldsItsOwnValue) {
    // ownName returns each value's own name, so every field must equal the constant it is read
    // from; a swapped pair would show here.
    const MailServer mail = readMailServer(ownName);
    const std::pair<std::string, const char*> mailCases[] = {
        {mail.host, kSmtpIpValue},         {mail.port, kSmtpPortValue},  {mail.sender, kAdminMailValue},
        {mail.storedTls, kSmtpTlsValue},   {mail.user, kSmtpUserValue},  {mail.caFile, kSmtpCaFileValue},
        {mail.passwordFile, kSmtpPasswordFileValue}};
    for (const auto& [field, name] : mailCases) EXPECT_EQ(field, name);

    const Broker broker = readBroker(ownName);
    const std::pair<std::string, const char*> brokerCases[] = {
        {broker.url, kMqttUrlValue},       {broker.user, kMqttUserValue},
        {broker.passwordFile, kMqttPasswordFileValue}, {broker.caFile, kMqttCaFileValue},
        {broker.prefix, kMqttPrefixValue}, {broker.machine, kMachineNameValue}};
    for (const auto& [field, name] : brokerCases) EXPECT_EQ(field, name);
}

// The engines, the supervisor, the setup check and the console all take the
// mode from here: a text that names none is no mode, kept as it was written.
TEST(ServerValuesTest, TheTlsModeIsNamedInAnyCaseAndOtherTextIsNoMode) {
    // An empty text is None. The three mode names match in any case, while other text, or a name
    // with leading space, gives no mode instead of a default.
    const struct {
        const char* stored;
        std::optional<mail::TlsMode> tls;
    } cases[] = {
        {"", mail::TlsMode::None},          {"none", mail::TlsMode::None},        {"starttls", mail::TlsMode::StartTls},
        {"STARTTLS", mail::TlsMode::StartTls}, {"Implicit", mail::TlsMode::Implicit}, {"ssl", std::nullopt},
        {"tls", std::nullopt},              {" starttls", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored);
        const MailServer server = readMailServer([&](const char* name) {
            // Only the TLS value has text; every other value is empty, which also checks the
            // port's default of "25".
            return std::string(name) == kSmtpTlsValue ? test.stored : "";
        });
        EXPECT_EQ(server.tls, test.tls);
        EXPECT_EQ(server.port, "25") << "when missing";
        if (!test.tls) {
            // The message quotes the stored text exactly, in double quotes.
            EXPECT_NE(unusableTlsText(server).find(std::string("\"") + test.stored + "\""), std::string::npos);
        }
    }
}

TEST(ServerValuesTest, AMailServerIsStoredInTheConsolesOrderAndANamelessModeStaysAsWritten) {
    std::vector<std::pair<std::string, std::string>> stored;
    const RegKeyStore store = [&](const char* name, const std::string& text) { stored.emplace_back(name, text); };
    MailServer server{"mail.example.jp", "", "admin@example.jp", mail::TlsMode::StartTls, "/ca.pem", "tim", "/pw"};
    writeMailServer(store, server);
    // Values are written in a fixed order (host, sender, port, TLS, user, CA file, password file),
    // and an empty port is written as empty text, not as 25.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {kSmtpIpValue, "mail.example.jp"}, {kAdminMailValue, "admin@example.jp"}, {kSmtpPortValue, ""},
        {kSmtpTlsValue, "starttls"},       {kSmtpUserValue, "tim"},               {kSmtpCaFileValue, "/ca.pem"},
        {kSmtpPasswordFileValue, "/pw"}};
    EXPECT_EQ(stored, expected) << "the port as the text stands";

    stored.clear();
    // With no mode, the TLS value is not written at all, so a text that named no mode stays in the
    // registry as it was.
    server.tls = std::nullopt;
    writeMailServer(store, server);
    EXPECT_EQ(stored.size(), 6u);
    for (const auto& [name, text] : stored) EXPECT_NE(name, kSmtpTlsValue);
}

TEST(ServerValuesTest, TheMachinesRegistryGivesItsStringValuesOfRegKey) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    machine.setString(kRegKey, kSmtpIpValue, "mail.example.jp");
    // A DWORD where text is expected is ignored, so the port falls back to "25".
    machine.setDWord(kRegKey, kSmtpPortValue, 587);  // not text: as if never set
    // A value in a subkey of kRegKey does not count, so the sender stays empty.
    machine.setString(std::string(kRegKey) + "\\Other", kAdminMailValue, "elsewhere@example.jp");
    const MailServer mail = readMailServer(machine);
    EXPECT_EQ(mail.host, "mail.example.jp");
    EXPECT_EQ(mail.port, "25");
    EXPECT_EQ(mail.sender, "");
    EXPECT_EQ(readRestartCommand(machine), "");
    writeRestartCommand(machine, "/usr/local/bin/restart-web --graceful");
    EXPECT_EQ(readRestartCommand(machine), "/usr/local/bin/restart-web --graceful");
    writeRestartCommand(machine, "");
    // Writing an empty restart command removes the value.
    EXPECT_FALSE(machine.getString(kRegKey, kRestartCommandValue)) << "no value: no restart";
}

TEST(ServerValuesTest, TheMachinesBrokerAndNameFallBackToTheHostName) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    // An empty registry gives the prefix "tolvar" and, as the machine name, the host name passed
    // in.
    EXPECT_EQ(readMachineBroker(machine, "web-01"), (Broker{"", "", "", "", "tolvar", "web-01"}));
    EXPECT_FALSE(localMachineName(machine).empty()) << "the host name";
    // localMachineName still gives the host name while storedMachineName stays empty, which keeps
    // "not stored" apart from the name actually used.
    EXPECT_EQ(storedMachineName(machine), "");

    const std::string subkey = std::string(kServersKey) + "\\0001";
    const Broker written{"mqtts://broker.example.jp:8883", "engine", "/etc/tolvar/mqtt-password", "/etc/tolvar/ca.pem",
                         "site/tolvar", "front-1"};
    // The broker is written through a callback that stores each value as a string under kRegKey,
    // which is where readMachineBroker finds it.
    writeBroker([&](const char* name, const std::string& text) { machine.setString(kRegKey, name, text); }, written);
    EXPECT_EQ(readMachineBroker(machine, "web-01"), written);
    EXPECT_EQ(localMachineName(machine), "front-1");
    // An empty machine name clears the stored one, so the host name passed in is used again.
    writeMachineName(machine, "");
    EXPECT_EQ(readMachineBroker(machine, "web-01").machine, "web-01");
    EXPECT_EQ(storedMachineName(machine), "");
}

TEST(ServerValuesTest, TheWebValuesAreTheirOwn) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    for (const char* name : {kWebListenValue, kWebConfigValue, kWebTlsCertValue, kWebTlsKeyValue})
        machine.setString(kRegKey, name, name);
    const WebValues web = readWebValues(machine);
    EXPECT_EQ(web.listen, kWebListenValue);
    EXPECT_EQ(web.config, kWebConfigValue);
    EXPECT_EQ(web.tlsCert, kWebTlsCertValue);
    EXPECT_EQ(web.tlsKey, kWebTlsKeyValue);
    // With no operators value, the set is empty.
    EXPECT_TRUE(web.operators.empty());
}

TEST(ServerValuesTest, AnApplicationsOwnRestartCommandComesBeforeTheMachines) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    EXPECT_EQ(restartCommandOf(machine, 1), "");
    writeRestartCommand(machine, "systemctl restart apache2");
    writeOwnRestartCommand(machine, 2, "systemctl restart tomcat");
    // Application 1 has no command of its own, so it gets the machine's; application 2 gets its
    // own.
    EXPECT_EQ(restartCommandOf(machine, 1), "systemctl restart apache2");
    EXPECT_EQ(restartCommandOf(machine, 2), "systemctl restart tomcat");
    EXPECT_EQ(readOwnRestartCommand(machine, 1), "");
    // Clearing an application's own command falls back to the machine's, and the machine's value
    // is left as it was.
    writeOwnRestartCommand(machine, 2, "");
    EXPECT_EQ(restartCommandOf(machine, 2), "systemctl restart apache2");
    EXPECT_EQ(readRestartCommand(machine), "systemctl restart apache2");
}

TEST(ServerValuesTest, TheOperatorsAreNamesSeparatedByCommasOrSpaces) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    // Names may be separated by commas, spaces or both. Empty pieces and surrounding spaces are
    // dropped, and the set removes duplicates.
    machine.setString(kRegKey, kWebOperatorsValue, " alice,bob  carol,,dave ");
    EXPECT_EQ(readWebValues(machine).operators, (std::set<std::string>{"alice", "bob", "carol", "dave"}));
}

// As an administrator may write them: with --type dword, as text, or wrong.
TEST(ServerValuesTest, ANumberOutsideItsRangeOrNoNumberIsNamedWithTheValueUsed) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    using Stored = std::variant<std::monostate, std::uint32_t, std::string>;  // missing, DWORD, text
    // A value above its range uses the upper bound (1441 gives 1440, and 40000 days gives 36500).
    // A number below the range (0 history days) and any text that is not a number use the default
    // (5 minutes, 0 minutes or 90 days), and each of these is reported.
    const struct {
        const NumberValue& number;
        Stored stored;
        std::uint32_t used;
        bool unusable;
    } cases[] = {
        {kAlertQuietMinutes, {}, 5, false},
        {kAlertQuietMinutes, std::string(""), 5, false},
        {kAlertQuietMinutes, 15u, 15, false},
        {kAlertQuietMinutes, std::string("10"), 10, false},
        {kAlertQuietMinutes, std::string("0"), 0, false},
        {kAlertQuietMinutes, std::string("1440"), 1440, false},
        {kAlertQuietMinutes, std::string("-1"), 5, true},
        {kAlertQuietMinutes, std::string(" 5"), 5, true},
        {kAlertQuietMinutes, std::string("5 "), 5, true},
        {kAlertQuietMinutes, std::string("1441"), 1440, true},
        {kAlertQuietMinutes, 4000000000u, 1440, true},
        {kAlertQuietMinutes, std::string("99999999999999999999999"), 1440, true},
        {kRenotifyMinutes, {}, 0, false},
        {kRenotifyMinutes, 30u, 30, false},
        {kRenotifyMinutes, std::string("ten"), 0, true},
        {kRenotifyMinutes, 0xFFFFFFFFu, 1440, true},
        {kHistoryDays, {}, 90, false},
        {kHistoryDays, 1u, 1, false},
        {kHistoryDays, std::string("36500"), 36500, false},
        {kHistoryDays, std::string("abc"), 90, true},
        {kHistoryDays, 0u, 90, true},
        {kHistoryDays, std::string("40000"), 36500, true},
    };
    const std::string key = applicationKey(7);
    for (const auto& test : cases) {
        // Deleting first means a case with nothing stored really starts with no value, whatever
        // the case before it wrote.
        machine.deleteValue(key, test.number.name);
        std::string text;
        if (const auto* dword = std::get_if<std::uint32_t>(&test.stored)) {
            machine.setDWord(key, test.number.name, *dword);
            // A DWORD's text is its decimal form, which is what the message is expected to quote.
            text = std::to_string(*dword);
        } else if (const auto* stored = std::get_if<std::string>(&test.stored)) {
            machine.setString(key, test.number.name, *stored);
            text = *stored;
        }
        SCOPED_TRACE(std::string(test.number.name) + " \"" + text + "\"");
        const NumberRead read = readNumber(machine, key, test.number);
        EXPECT_EQ(read.value, test.used);
        // An empty string counts as not stored, the same as a missing value.
        EXPECT_EQ(read.stored, !text.empty());
        EXPECT_EQ(!read.unusable.empty(), test.unusable);
        if (!test.unusable) continue;
        // The message names the value, quotes at most the first 64 characters stored, and gives
        // the number used followed by the fixed Japanese phrase.
        const std::string line = unusableNumberText(test.number, read);
        for (const std::string& part : {std::string(test.number.name), text.substr(0, 64), std::to_string(test.used) + " を使います"})
            EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    // Application keys are four-digit, zero-padded numbers under Applications.
    EXPECT_EQ(key, "SOFTWARE\\TARN\\TOLVAR\\Applications\\0007");
}

TEST(ServerValuesTest, ANumberIsWrittenAsADwordAndNothingRemovesIt) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    writeNumber(machine, kRegKey, kAlertQuietMinutes, 30);
    EXPECT_EQ(machine.getDWord(kRegKey, kAlertQuietMinutesValue), 30u);
    // Writing no number deletes the value, so the next read reports nothing stored.
    writeNumber(machine, kRegKey, kAlertQuietMinutes, std::nullopt);
    EXPECT_FALSE(readNumber(machine, kRegKey, kAlertQuietMinutes).stored);
}

}  // namespace
}  // namespace tolvar::settings
