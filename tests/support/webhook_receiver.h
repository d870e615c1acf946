/*
 * Serves one connection at a time on a background thread: serve accepts, handle reads one request
 * until its headers and Content-Length body are in, records it, then answers or stays silent.
 * Every blocking wait goes through readable, which also watches a pipe; the destructor writes a
 * byte to it so the thread leaves even mid-request or while silent, and can be joined. posts_ is
 * shared between that thread and the test, so it is touched only under mutex_.
 */
#pragma once
// A webhook receiver on loopback for the tests: takes each POST, keeps it,
// and answers with the statuses it was given in turn (200 once they run out),
// or never answers at all.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace tolvar::monitor::testing {

struct ReceivedPost {
    std::string requestLine;  // "POST /hook HTTP/1.1"
    std::string headers;      // as sent, lower-cased
    std::string body;
};

class WebhookReceiver {
public:
    enum class Mode { Answer, Silent };

    explicit WebhookReceiver(std::vector<int> statuses = {}, Mode mode = Mode::Answer)
        : statuses_(std::move(statuses)), mode_(mode), listening_(tolvar::testing::openLoopbackSocket(true, port_)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Started last, once the stop pipe that serve polls exists.
        thread_ = std::thread([this] { serve(); });
    }
    ~WebhookReceiver() {
        // The byte is never read, so the pipe stays readable and every later readable() returns
        // false.
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {listening_, stop_[0], stop_[1]}) ::close(fd);
    }
    WebhookReceiver(const WebhookReceiver&) = delete;
    WebhookReceiver& operator=(const WebhookReceiver&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/hook?token=secret") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<ReceivedPost> posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return posts_.size();
    }

private:
    // False when the test ends first.
    bool readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Stop wins when both are readable; a poll error also gives false.
        return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }

    void serve() {
        while (readable(listening_)) {
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client) {
        std::string request;
        std::size_t headerEnd = std::string::npos, length = 0;
        char buffer[4096];
        // Reads until the blank line is found and the request holds headerEnd + 4 + length bytes:
        // headers ending at 40 with Content-Length 10 need 54.
        while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + length) {
            if (!readable(client)) return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            // A closed or failed connection drops the request unrecorded.
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            // The head is searched only once, and lower-cased so the header name matches in any
            // case; without Content-Length the body is empty.
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                std::string head = request.substr(0, headerEnd);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                if (const auto at = head.find("content-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 15));
            }
        }
        ReceivedPost post;
        const std::size_t lineEnd = request.find("\r\n");
        post.requestLine = request.substr(0, lineEnd);
        post.headers = request.substr(lineEnd + 2, headerEnd - lineEnd - 2);
        std::transform(post.headers.begin(), post.headers.end(), post.headers.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        post.body = request.substr(headerEnd + 4, length);
        int status = 200;
        {
            std::lock_guard lock(mutex_);
            // Post n gets statuses_[n], then 200: with {500, 503} the first gets 500, the second
            // 503, the third 200.
            if (posts_.size() < statuses_.size()) status = statuses_[posts_.size()];
            posts_.push_back(std::move(post));
        }
        if (mode_ == Mode::Silent) {
            // Blocks the serving thread, so later connections wait unaccepted.
            readable(stop_[0]);  // until the test ends
            return;
        }
        // After this answer handle returns and serve closes the socket, as Connection: close
        // announces.
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        [[maybe_unused]] const ssize_t written = ::write(client, answer.data(), answer.size());
    }

    const std::vector<int> statuses_;
    const Mode mode_;
    int port_ = 0;
    int listening_;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<ReceivedPost> posts_;
    std::thread thread_;
};

}  // namespace tolvar::monitor::testing
