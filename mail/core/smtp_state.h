#pragma once
// The steps of a transfer: each names the last command sent, the verb that
// goes on the wire (none for the steps that send a bare line) and the reply
// codes that let the transfer go on.
#include <array>
#include <cstdint>
#include <string_view>

namespace tolvar::mail {

enum class SmtpState : std::uint8_t {
    Init,       // waiting for the greeting
    Helo,
    Ehlo,
    Auth,
    AuthData0,  // LOGIN: the user name sent
    AuthData1,  // LOGIN: the password sent
    AuthData,   // CRAM-MD5 or PLAIN: the response sent
    Mail,
    Rcpt,
    Data,
    TransData,  // the message sent, up to its final dot
    Rset,
    Quit,
    StartTls,   // STARTTLS sent (RFC 3207)
};

struct SmtpStep {
    std::string_view name;             // as traced and reported: "INIT", "AUTHDATA0", ...
    std::string_view verb;             // empty: the step sends no command word
    std::array<int, 2> accepted;       // positive codes for this step (0: none)
};

inline constexpr std::array<SmtpStep, 14> kSmtpSteps = {{
    {"INIT", "", {220, 0}},
    {"HELO", "HELO", {250, 0}},
    {"EHLO", "EHLO", {250, 0}},
    {"AUTH", "AUTH", {334, 0}},
    {"AUTHDATA0", "", {334, 0}},
    {"AUTHDATA1", "", {235, 0}},
    {"AUTHDATA", "", {235, 0}},
    {"MAIL", "MAIL", {250, 0}},
    {"RCPT", "RCPT", {250, 251}},
    {"DATA", "DATA", {354, 0}},
    {"TRANSDATA", "", {250, 0}},
    {"RSET", "RSET", {250, 0}},
    {"QUIT", "QUIT", {221, 0}},
    {"STARTTLS", "STARTTLS", {220, 0}},
}};

constexpr const SmtpStep& smtpStep(SmtpState state) { return kSmtpSteps[static_cast<std::size_t>(state)]; }

constexpr bool acceptsCode(SmtpState state, int code) {
    for (int accepted : smtpStep(state).accepted)
        if (accepted != 0 && accepted == code) return true;
    return false;
}

}  // namespace tolvar::mail
