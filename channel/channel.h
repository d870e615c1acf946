#pragma once
// The notice channel: one local channel per notification identifier, any
// number of listeners, senders that never wait long. Each listener is a Unix
// datagram socket in <runtime folder>/channel/<notifyId>/; a sender writes
// each message to every socket there. See the README for the design.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/access.h"
#include "channel/message.h"

namespace tolvar::channel {

// Throws ChannelError unless id is 1 to 64 letters, digits, '_', '-' or '.'
// (and not "." or ".."): it names a folder.
void checkNotifyId(std::string_view notifyId);

// How long one send may wait in all for listeners whose queue is full.
inline constexpr std::chrono::milliseconds kSendWaitLimit{5};

// Heartbeats and test actions go to engines only; an engine's socket is
// named so.
inline constexpr std::string_view kEngineSocketPrefix = "engine-";

struct SendReport {
    int delivered = 0;    // listeners that took the message
    int engines = 0;      // of them, engines
    int dropped = 0;      // live listeners that stayed full for the whole wait
    int unreachable = 0;  // listeners this sender could not connect to (e.g. out of file descriptors)
    std::string unreachableReason;  // why (one of them)
};

// One thread at a time per Sender; each thread or process may have its own.
class Sender {
public:
    explicit Sender(std::filesystem::path folder, Access access = {});
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Sends to every live listener of notifyId, in order; succeeds also when
    // nobody listens. Removes the sockets of dead listeners. Waits at most
    // kSendWaitLimit in all for full listeners; a listener that stays full
    // misses the message and is told how many it missed (a Lost message)
    // before the next one this sender gets through to it. A listener that let
    // three waits in a row pass is not waited for again until it takes a
    // message. A listener that cannot be connected to misses the message the
    // same way and is tried again at the next send. Heartbeats and test
    // actions go to engines only. Throws ChannelError for a message that
    // cannot be encoded or that this account may not send (listeners would
    // refuse it), a bad identifier, or a channel folder that is not trusted
    // or cannot be read.
    SendReport send(std::string_view notifyId, const Message& message);

private:
    struct Peer;
    struct Channel;
    Channel& follow(const std::string& notifyId);

    std::filesystem::path folder_;
    Access access_;
    bool reportsLosses_;
    std::map<std::string, std::unique_ptr<Channel>> channels_;
};

enum class ListenerRole {
    Window,  // notices only; its socket is open to the account (machine: the administrators)
    Engine,  // heartbeats and test actions too; its socket is open to all, the sender policy decides
};

// Who takes the datagrams off a listener's socket.
enum class ListenerDrain {
    // A thread of its own, at once, into a bounded queue: for an owner that
    // may be busy for a while (a window's event loop), so that senders never wait.
    OwnThread,
    // receive() itself, one datagram at a time, and fd() is the socket: for
    // a poll loop that never waits and takes what is readable at once.
    Caller,
};

// The last datagram a listener refused, by the kernel's word of its sender.
struct RefusedSender {
    uid_t uid = 0;
    pid_t pid = 0;
    MessageKind kind = MessageKind::Notice;
    std::int32_t code = 0;  // test action: which
};

class Listener {
public:
    // Takes from each sender only what the sender policy of this access
    // allows it; refused datagrams are dropped and counted.
    Listener(std::string notifyId, std::filesystem::path folder, Access access = {},
             ListenerRole role = ListenerRole::Window, ListenerDrain drain = ListenerDrain::OwnThread);
    ~Listener();  // removes its socket
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::string& notifyId() const { return notifyId_; }
    // Readable while messages are waiting (for poll or a QSocketNotifier), and
    // after a refusal until the next receive (ListenerDrain::Caller: while
    // datagrams are waiting, refused ones included).
    int fd() const;
    // The next message, nullopt at once when none is waiting.
    std::optional<Message> receive();
    std::optional<Message> receiveFor(std::chrono::milliseconds timeout);
    // Datagrams that were not messages (too long, malformed) and were dropped.
    std::size_t malformedCount() const;
    // Datagrams whose sender may not send their kind, and the last of them.
    std::size_t refusedCount() const;
    std::optional<RefusedSender> lastRefused() const;

private:
    class Inbox;
    std::string notifyId_;
    std::unique_ptr<Inbox> inbox_;
};

}  // namespace tolvar::channel
