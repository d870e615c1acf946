#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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

std::string uniqueSocketName() {
    std::random_device random;
    const auto tag = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char name[64];
    std::snprintf(name, sizeof name, "%d-%016llx.sock", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(tag));
    return name;
}

int checked(int fd, const char* what) {
    if (fd < 0) throw ChannelError(std::string("cannot create the listener's ") + what + ": " + std::strerror(errno));
    return fd;
}

}  // namespace

// The socket of one listener and a thread that drains it at once into a
// bounded queue, so that the socket's small kernel queue never stays full
// while the owner (a window's event loop) is busy, and senders never wait.
class Listener::Inbox {
public:
    Inbox(const std::filesystem::path& folder, const std::string& notifyId)
        : folder_(folder, notifyId, true), name_(uniqueSocketName()) {
        for (const auto& other : folder_.socketNames())
            if (const auto connection = folder_.connectTo(other); connection.fd >= 0)
                ::close(connection.fd);  // sweeps sockets of dead listeners
        socket_ = checked(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket");
        sockaddr_un own;
        const socklen_t length = folder_.address(name_, own);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&own), length) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(socket_);
            throw ChannelError("cannot listen in " + folder_.path().string() + ": " + reason);
        }
        ready_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "event");
        stop_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "event");
        reader_ = std::thread([this] { drain(); });
    }

    ~Inbox() {
        const std::uint64_t one = 1;
        (void)::write(stop_, &one, sizeof one);
        reader_.join();
        ::close(socket_);
        folder_.remove(name_);
        ::close(ready_);
        ::close(stop_);
    }

    int fd() const { return ready_; }
    std::size_t malformed() const { return malformed_; }

    std::optional<Message> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (timeout.count() > 0) arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
        if (queue_.empty()) return std::nullopt;
        Message message = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= size(message);
        if (queue_.empty()) {
            std::uint64_t count;
            (void)::read(ready_, &count, sizeof count);
        }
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
                }
                const int got = ::recvmmsg(socket_, headers, kBatch, MSG_DONTWAIT, nullptr);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                for (int i = 0; i < got; ++i) {
                    const std::size_t length = headers[i].msg_len;
                    auto message = (headers[i].msg_hdr.msg_flags & MSG_TRUNC) || length > kMaxMessageBytes
                                       ? std::nullopt
                                       : decode(std::string_view(buffers[i].data(), length));
                    if (message) push(std::move(*message));
                    else ++malformed_;
                }
                if (static_cast<std::size_t>(got) < kBatch) break;
            }
        }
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
    std::string name_;
    int socket_ = -1;
    int ready_ = -1;  // readable while the queue holds messages
    int stop_ = -1;
    std::atomic<std::size_t> malformed_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    std::size_t queuedBytes_ = 0;
    std::int32_t overflowed_ = 0;
    std::thread reader_;
};

Listener::Listener(std::string notifyId, std::filesystem::path folder)
    : notifyId_(std::move(notifyId)), inbox_(std::make_unique<Inbox>(folder, notifyId_)) {}

Listener::~Listener() = default;

int Listener::fd() const { return inbox_->fd(); }
std::optional<Message> Listener::receive() { return inbox_->take(std::chrono::milliseconds(0)); }
std::optional<Message> Listener::receiveFor(std::chrono::milliseconds timeout) { return inbox_->take(timeout); }
std::size_t Listener::malformedCount() const { return inbox_->malformed(); }

}  // namespace tolvar::channel
