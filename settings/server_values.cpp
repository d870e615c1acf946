/*
 * Reads and writes the machine's registry values under RegKey and under per-application subkeys,
 * turning stored texts and numbers into typed values with the defaults a missing value stands for.
 * Readers take a RegKeyText callback and writers a RegKeyStore, so the same code serves the
 * machine's key and other keys holding the same names. A number or a public URL that cannot be
 * used is not an error here: the reader falls back to a default and returns the stored text,
 * shortened by quoted, for a journal line.
 */
#include "settings/server_values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/host_name.h"
#include "platform/little_endian.h"
#include "settings/application_settings.h"

namespace tolvar::settings {

namespace {

// A stored text as a line names it: the registry keeps texts of any length.
std::string quoted(const std::string& text) {
    // Texts up to 64 bytes come back whole; longer ones are cut and given "...".
    std::size_t shown = 64;
    if (text.size() <= shown) return text;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;  // not inside a character
    return text.substr(0, shown) + "...";
}

// An empty text removes the value, so that what a missing one means serves.
void storeOrRemove(Registry& localMachine, const char* name, const std::string& text) {
    if (text.empty()) {
        localMachine.deleteValue(kRegKey, name);
    } else {
        localMachine.setString(kRegKey, name, text);
    }
}

}  // namespace

RegKeyText regKeyTextOf(const Registry& localMachine) {
    // The lambda holds a reference, so the Registry must outlive the returned function.
    return [&localMachine](const char* name) { return localMachine.getString(kRegKey, name).value_or(""); };
}

MailServer readMailServer(const RegKeyText& text) {
    MailServer server;
    server.host = text(kSmtpIpValue);
    // An empty or missing SmtpPort keeps the default "25".
    if (std::string port = text(kSmtpPortValue); !port.empty()) server.port = std::move(port);
    server.sender = text(kAdminMailValue);
    server.storedTls = text(kSmtpTlsValue);
    // Only a non-empty SmtpTls goes through tlsModeNamed; storedTls keeps the raw text so
    // unusableTlsText can quote it.
    server.tls = server.storedTls.empty() ? mail::TlsMode::None : mail::tlsModeNamed(server.storedTls);
    server.caFile = text(kSmtpCaFileValue);
    server.user = text(kSmtpUserValue);
    server.passwordFile = text(kSmtpPasswordFileValue);
    return server;
}

MailServer readMailServer(const Registry& localMachine) { return readMailServer(regKeyTextOf(localMachine)); }

void writeMailServer(const RegKeyStore& store, const MailServer& server) {
    store(kSmtpIpValue, server.host);
    store(kAdminMailValue, server.sender);
    store(kSmtpPortValue, server.port);
    if (server.tls) store(kSmtpTlsValue, mail::tlsModeText(*server.tls));
    store(kSmtpUserValue, server.user);
    store(kSmtpCaFileValue, server.caFile);
    store(kSmtpPasswordFileValue, server.passwordFile);
}

std::string unusableTlsText(const MailServer& server) {
    return std::string(kSmtpTlsValue) + " \"" + quoted(server.storedTls) + "\" names no protection: none, starttls or implicit";
}

std::string readRestartCommand(const Registry& localMachine) {
    return localMachine.getString(kRegKey, kRestartCommandValue).value_or("");
}

void writeRestartCommand(Registry& localMachine, const std::string& command) {
    storeOrRemove(localMachine, kRestartCommandValue, command);
}

std::string readOwnRestartCommand(const Registry& localMachine, std::int32_t applicationId) {
    return localMachine.getString(applicationKey(applicationId), kRestartCommandValue).value_or("");
}

void writeOwnRestartCommand(Registry& localMachine, std::int32_t applicationId, const std::string& command) {
    if (command.empty()) localMachine.deleteValue(applicationKey(applicationId), kRestartCommandValue);
    else localMachine.setString(applicationKey(applicationId), kRestartCommandValue, command);
}

std::string restartCommandOf(const Registry& localMachine, std::int32_t applicationId) {
    std::string own = readOwnRestartCommand(localMachine, applicationId);
    // The application's own command wins. Application 3 with none under Applications\0003 gets
    // RegKey's RestartCommand, or empty when that is missing too.
    return own.empty() ? readRestartCommand(localMachine) : own;
}

Broker readBroker(const RegKeyText& text) {
    Broker broker{text(kMqttUrlValue), text(kMqttUserValue), text(kMqttPasswordFileValue), text(kMqttCaFileValue),
                  text(kMqttPrefixValue), text(kMachineNameValue)};
    // An empty MqttPrefix, stored or missing, becomes "tolvar", and writeBroker then stores
    // "tolvar" itself.
    if (broker.prefix.empty()) broker.prefix = "tolvar";
    return broker;
}

void writeBroker(const RegKeyStore& store, const Broker& broker) {
    store(kMqttUrlValue, broker.url);
    store(kMqttUserValue, broker.user);
    store(kMqttPasswordFileValue, broker.passwordFile);
    store(kMqttCaFileValue, broker.caFile);
    store(kMqttPrefixValue, broker.prefix);
    store(kMachineNameValue, broker.machine);
}

Broker readMachineBroker(const Registry& localMachine, const std::string& hostName) {
    Broker broker = readBroker(regKeyTextOf(localMachine));
    // The machine name falls back to the caller's hostName argument, not to the host name looked
    // up here.
    if (broker.machine.empty()) broker.machine = hostName;
    return broker;
}

std::string storedMachineName(const Registry& localMachine) {
    return localMachine.getString(kRegKey, kMachineNameValue).value_or("");
}

void writeMachineName(Registry& localMachine, const std::string& name) {
    storeOrRemove(localMachine, kMachineNameValue, name);
}

std::string localMachineName(const Registry& localMachine) {
    std::string named = storedMachineName(localMachine);
    return named.empty() ? hostName() : named;
}

WebValues readWebValues(const Registry& localMachine) {
    const RegKeyText text = regKeyTextOf(localMachine);
    std::set<std::string> operators;
    const std::string names = text(kWebOperatorsValue);
    // Splits on commas and spaces. For "ann, bob": "ann" ends at 3, the space at 4 gives an empty
    // piece that is skipped, and "bob" runs to the end. Stepping past the end stops the loop, and
    // repeated names collapse in the set.
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find_first_of(", ", at), names.size());
        if (end > at) operators.insert(names.substr(at, end - at));
        at = end + 1;
    }
    return {text(kWebListenValue), text(kWebConfigValue), text(kWebTlsCertValue), text(kWebTlsKeyValue),
            std::move(operators), text(kWebBadgesValue)};
}

std::string webPublicUrlProblem(std::string_view url) {
    if (url.empty()) return {};
    // size counts bytes, so multibyte characters count several times toward the limit.
    if (url.size() > kMaxWebPublicUrl) return "長さが " + std::to_string(kMaxWebPublicUrl) + " ﾊﾞｲﾄを超えています";
    // The link adds the application's fragment.
    if (!isWebhookUrl(url) || url.find('#') != std::string_view::npos)
        return "http:// または https:// で始まり、空白と # を含まない URL ではありません";
    return {};
}

WebPublicUrlRead readWebPublicUrl(const Registry& localMachine) {
    const std::string url = localMachine.getString(kRegKey, kWebPublicUrlValue).value_or("");
    const std::string problem = webPublicUrlProblem(url);
    // An unusable URL is dropped, so no alert carries a link, and the journal line quotes it
    // shortened.
    if (problem.empty()) return {url, {}};
    return {{}, std::string("ﾚｼﾞｽﾄﾘの ") + kWebPublicUrlValue + "「" + quoted(url) + "」は" + problem +
                    "。通知に状況ﾍﾟｰｼﾞへのﾘﾝｸを付けません"};
}

void writeWebPublicUrl(Registry& localMachine, const std::string& url) {
    storeOrRemove(localMachine, kWebPublicUrlValue, url);
}

std::string applicationLink(const std::string& publicUrl, const std::string& notifyId) {
    return publicUrl.empty() ? std::string() : publicUrl + "#app-" + notifyId;
}

NumberRead readNumber(const Registry& registry, const std::string& key, const NumberValue& number) {
    const std::optional<RegistryValue> found = registry.value(key, number.name);
    // An empty text is a value cleared, as an empty text is for the other values.
    if (!found || (found->type == RegistryType::String && found->data.empty())) return {number.missing, false, {}};
    std::optional<std::uint64_t> parsed;
    std::string text;
    if (found->type == RegistryType::DWord) {
        parsed = le32Value(found->data);
        // When le32Value gives no value, the text is "?" and the missing value is used below.
        text = parsed ? std::to_string(*parsed) : "?";
    } else {
        // Any type other than DWord and String shows as "(binary)", which never parses.
        text = found->type == RegistryType::String ? found->data : "(binary)";
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        // from_chars takes no sign or space, so "-3" and " 5" fail; "12abc" stops before the end
        // and fails too.
        const auto [at, error] = std::from_chars(text.data(), end, value);
        if (at == end && error == std::errc()) parsed = value;
        if (at == end && error == std::errc::result_out_of_range) parsed = UINT64_MAX;  // digits beyond any bound
    }
    // With kHistoryDays (1 to 36500, missing 90), "0" gives 90, "40000" gives 36500 and "30" gives
    // 30; only the first two keep their text as unusable.
    if (!parsed || *parsed < number.least) return {number.missing, true, text};
    if (*parsed > number.most) return {number.most, true, text};
    // The cast cannot lose digits, since the value lies within least and most here.
    return {static_cast<std::uint32_t>(*parsed), true, {}};
}

void writeNumber(Registry& registry, const std::string& key, const NumberValue& number,
                 std::optional<std::uint32_t> value) {
    if (value) {
        // The value is stored as given, even outside least to most; readNumber bounds it on the
        // next read.
        registry.setDWord(key, number.name, *value);
    } else {
        registry.deleteValue(key, number.name);
    }
}

std::string unusableNumberText(const NumberValue& number, const NumberRead& read) {
    // read.value is the number actually used, so the line names the fallback or the greatest value
    // taken instead.
    return std::string("ﾚｼﾞｽﾄﾘの ") + number.name + "「" + quoted(read.unusable) + "」は " + std::to_string(number.least) +
           " から " + std::to_string(number.most) + " までの整数でないため、" + std::to_string(read.value) +
           " を使います";
}

}  // namespace tolvar::settings
