#pragma once
// The messages of the notice channel: one UTF-8 datagram each, fields
// separated by TAB, the kind in the first byte (see the README for the wire
// format). Only the last field of a message may hold TAB characters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvar::channel {

class ChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class MessageKind : char {
    Notice = 'N',       // engine -> windows, tools: three texts
    CodedNotice = 'C',  // engine -> windows, tools: a code and three texts
    Alive = 'A',        // watched application -> engine: heartbeat
    TestAction = 'T',   // test web page -> engine: action 1..3
    Lost = 'L',         // channel -> listener: this many messages were dropped before the next
    Silence = 'S',      // administrator -> engine: maintenance for a number of minutes (0 ends it)
    Acknowledge = 'K',  // administrator -> engine: someone is on the hang, stop repeating its alert
    Failed = 'F',       // watched application -> engine: the job failed, a hang now
    Note = 'O',         // operator -> engine: a note for the incident's timeline
};

struct Message {
    MessageKind kind = MessageKind::Notice;
    std::int32_t code = 0;             // coded notice: the code; alive: restart flag 0/1;
                                       // test: the action; lost: how many were dropped;
                                       // silence: the minutes
    std::string a, b, c;               // notice texts; silence: who, why; acknowledge: who;
                                       // failed: what the job said; note: who, the note;
                                       // test: who asked (empty from the test page)
    std::uint32_t unstableMs = 0;      // alive only
    std::uint32_t restartDelayMs = 0;  // alive only

    bool operator==(const Message&) const = default;
};

// The longest datagram the channel carries; longer messages are refused.
inline constexpr std::size_t kMaxMessageBytes = 8192;
// The longest silence: a week, so a forgotten one ends by itself.
inline constexpr std::int32_t kMaxSilenceMinutes = 10080;

Message notice(std::string a, std::string b, std::string c);
Message codedNotice(std::int32_t code, std::string a, std::string b, std::string c);
Message alive(bool restart, std::uint32_t unstableMs, std::uint32_t restartDelayMs);
Message testAction(std::int32_t action, std::string by = {});
Message lostMessages(std::int32_t count);
// minutes: 0 ends a silence under way.
Message silence(std::int32_t minutes, std::string by, std::string reason);
Message acknowledge(std::string by);
Message failed(std::string why = {});
Message note(std::string by, std::string text);

// Whether only the engines of an identifier take the kind (the windows and
// tools listening there are not told).
bool forEngines(MessageKind kind);

// The datagram of a message; throws ChannelError saying what is wrong when the
// message cannot be carried whole (too long, TAB in an inner field, NUL,
// text that is not UTF-8, a value out of range).
std::string encode(const Message& message);

// The message of a datagram, nullopt when it is malformed in any way.
std::optional<Message> decode(std::string_view datagram);

// The line the real-time window and `tolvar-notify listen` show for a notice:
// "!" a " " b " " c for a coded notice, " " a " " b " " c for a plain one.
std::string noticeLine(const Message& message);

}  // namespace tolvar::channel
