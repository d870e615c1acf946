#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "channel/channel_folder.h"

namespace tolvar::channel {
namespace {

// What a listener holds for its reader before it counts further messages as
// lost: far beyond any burst a sender makes, yet bounded.
constexpr std::size_t kInboxLimitBytes = 32u << 20;

// <pid>-<random>.sock; an engine's engine-<pid>.sock, which senders of
// heartbeats look for (a second engine in one process adds the random part).
std::string socketName(bool engine, bool random) {
    std::string name = engine ? std::string(kEngineSocketPrefix) : std::string();
    name += std::to_string(::getpid());
    if (random || !engine) {
        std::random_device source;
        const auto tag = (static_cast<std::uint64_t>(source()) << 32) ^ source();
        char text[20];
        std::snprintf(text, sizeof text, "-%016llx", static_cast<unsigned long long>(tag));
        name += text;
    }
    return name + ".sock";
}

// Anyone may reach an engine (the policy decides what it takes); a window
// only its own account, or on the machine the administrators.
mode_t socketMode(ListenerRole role, const Access& access) {
    if (role == ListenerRole::Engine) return 0666;
    return access.mode == PlacesMode::Machine ? 0660 : 0600;
}

int checked(int fd, const char* what) {
    if (fd < 0) throw ChannelError(std::string("cannot create the listener's ") + what + ": " + std::strerror(errno));
    return fd;
}

}  // namespace

// The socket of one listener and, unless its owner drains it, a thread that
// drains it at once into a bounded queue, so that the socket's small kernel
// queue never stays full while the owner (a window's event loop) is busy,
// and senders never wait.
class Listener::Inbox {
public:
    Inbox(const std::filesystem::path& folder, const std::string& notifyId, const Access& access, ListenerRole role,
          ListenerDrain drain)
        : folder_(folder, notifyId, access, true), policy_(access, ::geteuid()), ownThread_(drain == ListenerDrain::OwnThread) {
        for (const auto& other : folder_.socketNames())
            if (const auto connection = folder_.connectTo(other); connection.fd >= 0)
                ::close(connection.fd);  // sweeps sockets of dead listeners
        socket_ = checked(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket");
        // Set before the socket can be reached: every datagram then carries its sender.
        const int on = 1;
        if (::setsockopt(socket_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(socket_);
            throw ChannelError("cannot listen in " + folder_.path().string() + ": " + reason);
        }
        const bool engine = role == ListenerRole::Engine;
        for (bool random : {false, true}) {
            name_ = socketName(engine, random);
            sockaddr_un own;
            const socklen_t length = folder_.address(name_, own);
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&own), length) == 0) break;
            if (errno == EADDRINUSE && engine && !random) continue;
            const std::string reason = std::strerror(errno);
            ::close(socket_);
            throw ChannelError("cannot listen in " + folder_.path().string() + ": " + reason);
        }
        ::fchmodat(folder_.fd(), name_.c_str(), socketMode(role, access), 0);
        if (!ownThread_) {
            buffer_.resize(kMaxMessageBytes + 1);
            return;
        }
        ready_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "event");
        stop_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "event");
        reader_ = std::thread([this] { this->drain(); });
    }

    ~Inbox() {
        if (ownThread_) {
            const std::uint64_t one = 1;
            (void)::write(stop_, &one, sizeof one);
            reader_.join();
            ::close(ready_);
            ::close(stop_);
        }
        ::close(socket_);
        folder_.remove(name_);
    }

    int fd() const { return ownThread_ ? ready_ : socket_; }
    std::size_t malformed() const { return malformed_; }
    std::size_t refused() const { return refused_; }
    std::optional<RefusedSender> lastRefused() const {
        std::lock_guard lock(mutex_);
        return lastRefused_;
    }

    std::optional<Message> take(std::chrono::milliseconds timeout) {
        if (!ownThread_) return read(timeout);
        std::unique_lock lock(mutex_);
        if (timeout.count() > 0) arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
        if (queue_.empty()) {
            clearReady();  // a refusal's wake-up, seen
            return std::nullopt;
        }
        Message message = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= size(message);
        if (queue_.empty()) clearReady();
        return message;
    }

private:
    static std::size_t size(const Message& message) {
        return sizeof(Message) + message.a.size() + message.b.size() + message.c.size();
    }

    void drain() {
        // Takes up to a batch of datagrams per call; one byte more than the
        // limit shows an oversized one, which is dropped, never cut.
        constexpr std::size_t kBatch = 16;
        std::vector<std::string> buffers(kBatch, std::string(kMaxMessageBytes + 1, '\0'));
        iovec parts[kBatch];
        mmsghdr headers[kBatch];
        union Control {
            cmsghdr header;
            char bytes[CMSG_SPACE(sizeof(ucred))];
        } controls[kBatch];
        pollfd polls[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (true) {
            if (::poll(polls, 2, -1) < 0 && errno != EINTR) return;
            if (polls[1].revents) return;
            while (true) {
                for (std::size_t i = 0; i < kBatch; ++i) {
                    parts[i] = {buffers[i].data(), buffers[i].size()};
                    headers[i] = {};
                    headers[i].msg_hdr.msg_iov = &parts[i];
                    headers[i].msg_hdr.msg_iovlen = 1;
                    headers[i].msg_hdr.msg_control = controls[i].bytes;
                    headers[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
                }
                const int got = ::recvmmsg(socket_, headers, kBatch, MSG_DONTWAIT, nullptr);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                for (int i = 0; i < got; ++i)
                    if (auto message = judge(buffers[i].data(), headers[i].msg_len, headers[i].msg_hdr)) push(std::move(*message));
                if (static_cast<std::size_t>(got) < kBatch) break;
            }
        }
    }

    // The owner's receive: the next allowed message on the socket, if any.
    // Gives up after a run of dropped datagrams: the socket stays readable,
    // and the owner's loop sees to its other work before it comes back.
    std::optional<Message> read(std::chrono::milliseconds timeout) {
        if (timeout.count() > 0) {
            pollfd readable{socket_, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(timeout.count()));
        }
        constexpr int kDroppedPerRead = 64;
        for (int dropped = 0; dropped < kDroppedPerRead;) {
            iovec part{buffer_.data(), buffer_.size()};
            union {
                cmsghdr header;
                char bytes[CMSG_SPACE(sizeof(ucred))];
            } control;
            msghdr header{};
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control.bytes;
            header.msg_controllen = sizeof control.bytes;
            const ssize_t got = ::recvmsg(socket_, &header, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            if (auto message = judge(buffer_.data(), static_cast<std::size_t>(got), header)) return message;
            ++dropped;
        }
        return std::nullopt;
    }

    // The message a datagram holds if its sender may send it; others are counted and dropped.
    std::optional<Message> judge(const char* data, std::size_t length, msghdr& header) {
        auto message = (header.msg_flags & MSG_TRUNC) || length > kMaxMessageBytes
                           ? std::nullopt
                           : decode(std::string_view(data, length));
        if (!message) {
            ++malformed_;
            return std::nullopt;
        }
        if (const auto sender = senderOf(header); !policy_.allows(sender, message->kind, message->code)) {
            refuse(sender, *message);
            return std::nullopt;
        }
        return message;
    }

    static Credentials senderOf(msghdr& header) {
        for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
            if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_CREDENTIALS) continue;
            ucred kernel;
            std::memcpy(&kernel, CMSG_DATA(part), sizeof kernel);
            return {kernel.pid, kernel.uid, kernel.gid};
        }
        return {};  // nobody known: refused
    }

    // The owner is woken as for a message, so that it can report the refusal.
    void refuse(const Credentials& sender, const Message& message) {
        std::lock_guard lock(mutex_);
        ++refused_;
        lastRefused_ = RefusedSender{sender.uid, sender.pid, message.kind, message.code};
        if (ownThread_ && queue_.empty()) {
            const std::uint64_t one = 1;
            (void)::write(ready_, &one, sizeof one);
        }
    }

    void clearReady() {
        std::uint64_t count;
        (void)::read(ready_, &count, sizeof count);
    }

    void push(Message message) {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ + size(message) > kInboxLimitBytes) {
            if (overflowed_ < INT32_MAX) ++overflowed_;
            return;
        }
        const bool wasEmpty = queue_.empty();
        if (overflowed_ > 0) {
            enqueue(lostMessages(overflowed_));
            overflowed_ = 0;
        }
        enqueue(std::move(message));
        if (wasEmpty) {
            const std::uint64_t one = 1;
            (void)::write(ready_, &one, sizeof one);
        }
        arrived_.notify_all();
    }

    void enqueue(Message message) {
        queuedBytes_ += size(message);
        queue_.push_back(std::move(message));
    }

    detail::ChannelFolder folder_;
    SenderPolicy policy_;  // its reader's only: the thread, or the owner
    const bool ownThread_;
    std::string name_;
    int socket_ = -1;
    int ready_ = -1;  // readable while the queue holds messages
    int stop_ = -1;
    std::string buffer_;  // the owner's receive's, when it drains the socket itself
    std::atomic<std::size_t> malformed_{0};
    std::atomic<std::size_t> refused_{0};
    std::optional<RefusedSender> lastRefused_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    std::size_t queuedBytes_ = 0;
    std::int32_t overflowed_ = 0;
    std::thread reader_;
};

Listener::Listener(std::string notifyId, std::filesystem::path folder, Access access, ListenerRole role,
                   ListenerDrain drain)
    : notifyId_(std::move(notifyId)), inbox_(std::make_unique<Inbox>(folder, notifyId_, access, role, drain)) {}

Listener::~Listener() = default;

int Listener::fd() const { return inbox_->fd(); }
std::optional<Message> Listener::receive() { return inbox_->take(std::chrono::milliseconds(0)); }
std::optional<Message> Listener::receiveFor(std::chrono::milliseconds timeout) { return inbox_->take(timeout); }
std::size_t Listener::malformedCount() const { return inbox_->malformed(); }
std::size_t Listener::refusedCount() const { return inbox_->refused(); }
std::optional<RefusedSender> Listener::lastRefused() const { return inbox_->lastRefused(); }

}  // namespace tolvar::channel
