/*
 * Converts channel messages to TAB-separated datagrams and back. The builder functions fill a
 * Message with the code and texts its kind uses. encode checks each kind's ranges and texts and
 * throws ChannelError, so it never sends a datagram that decode would reject. decode never throws:
 * it returns nullopt for a wrong kind byte, field count, number or text. Both sides enforce the
 * same text rules (no NUL, valid UTF-8, TAB only in the last field), which is why a message decode
 * accepts should come back equal after encode and decode again, as the fuzz test requires.
 */
#include "channel/message.h"

#include <charconv>
#include <limits>
#include <vector>

#include "channel/utf8.h"

namespace tolvar::channel {
namespace {

// Walks the text one character at a time, and a length of 0 from utf8Character marks a bad
// sequence. An empty text passes.
bool isUtf8(std::string_view text) {
    for (char32_t point; !text.empty();) {
        const std::size_t length = detail::utf8Character(text, point);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

// Used by encode only, and throws ChannelError naming the field. `last` allows TABs because
// decode's split gives every further TAB to the last field.
void checkText(std::string_view text, const char* name, bool last) {
    if (!last && text.find('\t') != std::string_view::npos)
        throw ChannelError(std::string("notice text ") + name + " holds a TAB, which only the last text may hold");
    if (text.find('\0') != std::string_view::npos)
        throw ChannelError(std::string("notice text ") + name + " holds a NUL character");
    if (!isUtf8(text)) throw ChannelError(std::string("notice text ") + name + " is not valid UTF-8");
}

// Splits into at most `count` fields; the last keeps any further TABs.
std::vector<std::string_view> split(std::string_view text, std::size_t count) {
    // Cuts at each TAB until count − 1 fields are taken, and the rest becomes the last field. For
    // example, "x\ty\tz\tw" with count 3 gives "x", "y", "z\tw". With fewer TABs it returns fewer
    // fields, so callers check the size.
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto tab = text.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(text.substr(0, tab));
        text.remove_prefix(tab + 1);
    }
    fields.push_back(text);
    return fields;
}

// Plain decimal: an optional '-' (when allowed), digits, nothing else.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    // from_chars would reject "+5" anyway. The explicit check keeps the rule visible. For unsigned
    // types from_chars also refuses '-'. Trailing bytes ("12a") and out-of-range values fail,
    // because the whole text must be consumed without error.
    if (text.empty() || text.front() == '+') return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Expects exactly three texts, with unused ones passed empty. TABs are not checked here: split
// already keeps them out of the inner fields.
std::optional<Message> decodeNotice(Message message, std::vector<std::string_view> texts) {
    for (auto text : texts)
        if (text.find('\0') != std::string_view::npos || !isUtf8(text)) return std::nullopt;
    message.a = texts[0];
    message.b = texts[1];
    message.c = texts[2];
    return message;
}

// code defaults to 0, which is what kinds without a code carry on the wire.
Message ofKind(MessageKind kind, std::int32_t code = 0) {
    Message message;
    message.kind = kind;
    message.code = code;
    return message;
}

}  // namespace

Message notice(std::string a, std::string b, std::string c) {
    Message message = ofKind(MessageKind::Notice);
    message.a = std::move(a);
    message.b = std::move(b);
    message.c = std::move(c);
    return message;
}

Message codedNotice(std::int32_t code, std::string a, std::string b, std::string c) {
    Message message = notice(std::move(a), std::move(b), std::move(c));
    message.kind = MessageKind::CodedNotice;
    message.code = code;
    return message;
}

// The restart flag travels as code 1 or 0, which is the only pair encode and decode accept.
Message alive(bool restart, std::uint32_t unstableMs, std::uint32_t restartDelayMs) {
    Message message = ofKind(MessageKind::Alive, restart ? 1 : 0);
    message.unstableMs = unstableMs;
    message.restartDelayMs = restartDelayMs;
    return message;
}

Message testAction(std::int32_t action, std::string by) {
    Message message = ofKind(MessageKind::TestAction, action);
    message.a = std::move(by);
    return message;
}

Message lostMessages(std::int32_t count) { return ofKind(MessageKind::Lost, count); }

Message silence(std::int32_t minutes, std::string by, std::string reason) {
    Message message = ofKind(MessageKind::Silence, minutes);
    message.a = std::move(by);
    message.b = std::move(reason);
    return message;
}

Message acknowledge(std::string by) {
    Message message = ofKind(MessageKind::Acknowledge);
    message.a = std::move(by);
    return message;
}

Message note(std::string by, std::string text) {
    Message message = ofKind(MessageKind::Note);
    message.a = std::move(by);
    message.b = std::move(text);
    return message;
}

Message failed(std::string why) {
    Message message = ofKind(MessageKind::Failed);
    message.a = std::move(why);
    return message;
}

// Notices and loss reports go to every listener, while the other kinds are addressed to engines.
bool forEngines(MessageKind kind) {
    switch (kind) {
        case MessageKind::Alive:
        case MessageKind::TestAction:
        case MessageKind::Silence:
        case MessageKind::Acknowledge:
        case MessageKind::Failed:
        case MessageKind::Note: return true;
        case MessageKind::Notice:
        case MessageKind::CodedNotice:
        case MessageKind::Lost: break;
    }
    return false;
}

// The switch covers every kind, and the default throws for a value cast from an unknown byte.
std::string encode(const Message& message) {
    std::string out;
    switch (message.kind) {
    case MessageKind::Notice:
    case MessageKind::CodedNotice:
        checkText(message.a, "a", false);
        checkText(message.b, "b", false);
        checkText(message.c, "c", true);
        // The ternary binds looser than +, so a plain notice is just "N\t". A coded one with code
        // 7 becomes "C\t7\t".
        out = message.kind == MessageKind::Notice ? "N\t" : "C\t" + std::to_string(message.code) + "\t";
        out += message.a + "\t" + message.b + "\t" + message.c;
        break;
    case MessageKind::Alive:
        if (message.code != 0 && message.code != 1)
            throw ChannelError("the restart flag of a heartbeat is 0 or 1, not " + std::to_string(message.code));
        out = "A\t" + std::to_string(message.code) + "\t" + std::to_string(message.unstableMs) + "\t" +
              std::to_string(message.restartDelayMs);
        break;
    case MessageKind::TestAction:
        if (message.code < 1 || message.code > 3)
            throw ChannelError("a test action is 1, 2 or 3, not " + std::to_string(message.code));
        // Only the `by` text follows the action, so it counts as the last field and may hold TABs.
        checkText(message.a, "a", true);
        // The test page's request stays "T\tn", as older engines read it.
        out = "T\t" + std::to_string(message.code) + (message.a.empty() ? "" : "\t" + message.a);
        break;
    case MessageKind::Lost:
        if (message.code < 1) throw ChannelError("a loss report counts at least one message");
        out = "L\t" + std::to_string(message.code);
        break;
    case MessageKind::Silence:
        if (message.code < 0 || message.code > kMaxSilenceMinutes)
            throw ChannelError("a silence lasts 0 to " + std::to_string(kMaxSilenceMinutes) + " minutes, not " +
                               std::to_string(message.code));
        checkText(message.a, "a", false);
        checkText(message.b, "b", true);
        out = "S\t" + std::to_string(message.code) + "\t" + message.a + "\t" + message.b;
        break;
    case MessageKind::Note:
        checkText(message.a, "a", false);
        checkText(message.b, "b", true);
        if (message.b.empty()) throw ChannelError("a note says something");
        out = "O\t" + message.a + "\t" + message.b;
        break;
    case MessageKind::Acknowledge:
    case MessageKind::Failed:
        checkText(message.a, "a", true);
        // The kind's enum value is its wire byte, so 'K' or 'F' followed by a TAB and the text.
        out = std::string(1, static_cast<char>(message.kind)) + "\t" + message.a;
        break;
    default:
        throw ChannelError("unknown message kind");
    }
    // Checked on the finished datagram, so the kind byte and separators count too. Receivers drop
    // anything longer.
    if (out.size() > kMaxMessageBytes)
        throw ChannelError("the message is " + std::to_string(out.size()) + " bytes long; the channel carries at most " +
                           std::to_string(kMaxMessageBytes));
    return out;
}

std::optional<Message> decode(std::string_view datagram) {
    // Every datagram needs at least the kind byte and a TAB. For example, "A" alone or "Ax…" is
    // rejected before the switch.
    if (datagram.size() > kMaxMessageBytes || datagram.size() < 2 || datagram[1] != '\t') return std::nullopt;
    const char kind = datagram[0];
    const std::string_view body = datagram.substr(2);
    switch (kind) {
    case 'N': {
        // The field count is capped at 3, so a third text with TABs stays whole. Fewer than two
        // TABs fails the size check.
        auto fields = split(body, 3);
        if (fields.size() != 3) return std::nullopt;
        return decodeNotice(ofKind(MessageKind::Notice), fields);
    }
    case 'C': {
        auto fields = split(body, 4);
        if (fields.size() != 4) return std::nullopt;
        auto code = parseNumber<std::int32_t>(fields[0]);
        if (!code) return std::nullopt;
        return decodeNotice(ofKind(MessageKind::CodedNotice, *code), {fields[1], fields[2], fields[3]});
    }
    // For example, "A\t0\t5000\t1000" gives alive(false, 5000, 1000). A flag written as "01" fails
    // because only "0" or "1" match.
    case 'A': {
        auto fields = split(body, 3);
        if (fields.size() != 3 || (fields[0] != "0" && fields[0] != "1")) return std::nullopt;
        auto unstable = parseNumber<std::uint32_t>(fields[1]);
        auto delay = parseNumber<std::uint32_t>(fields[2]);
        if (!unstable || !delay) return std::nullopt;
        return alive(fields[0] == "1", *unstable, *delay);
    }
    case 'T': {
        // Only the forms "T\tn" and "T\tn\t<who>" pass. For example, "T\t4" or "T\t2x" give
        // nullopt.
        if (body.empty() || body[0] < '1' || body[0] > '3' || (body.size() > 1 && body[1] != '\t'))
            return std::nullopt;
        Message message = testAction(body[0] - '0');
        // "T\t2\t" decodes with an empty `who`, which equals the message from "T\t2".
        return body.size() == 1 ? std::optional(message) : decodeNotice(message, {body.substr(2), {}, {}});
    }
    case 'L': {
        // The whole body must be the count, and a count of zero or below is refused, as encode
        // refuses it.
        auto count = parseNumber<std::int32_t>(body);
        if (!count || *count < 1) return std::nullopt;
        return lostMessages(*count);
    }
    case 'S': {
        auto fields = split(body, 3);
        if (fields.size() != 3) return std::nullopt;
        auto minutes = parseNumber<std::int32_t>(fields[0]);
        if (!minutes || *minutes < 0 || *minutes > kMaxSilenceMinutes) return std::nullopt;
        return decodeNotice(ofKind(MessageKind::Silence, *minutes), {fields[1], fields[2], {}});
    }
    case 'O': {
        auto fields = split(body, 2);
        // An empty note text is refused, matching encode's "a note says something".
        if (fields.size() != 2 || fields[1].empty()) return std::nullopt;
        return decodeNotice(ofKind(MessageKind::Note), {fields[0], fields[1], {}});
    }
    case 'K':
    case 'F':
        // The whole body is the single text, TABs included, since it is the only and last field.
        return decodeNotice(ofKind(static_cast<MessageKind>(kind)), {body, {}, {}});
    default:
        return std::nullopt;
    }
}

// Joins the three texts with single spaces, after a one-character marker that tells coded from
// plain notices.
std::string noticeLine(const Message& message) {
    return (message.kind == MessageKind::CodedNotice ? "!" : " ") + message.a + " " + message.b + " " + message.c;
}

}  // namespace tolvar::channel
