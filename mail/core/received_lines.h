#pragma once
// What a mail server has sent so far, handed out a line at a time. Both
// engines read their server this way; a line without its line feed waits for
// the next bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::mail {

class ReceivedLines {
public:
    void append(std::string_view bytes) { bytes_.append(bytes); }
    // Forgets everything, also the lines a running drain has not reached.
    void clear() {
        bytes_.clear();
        ++generation_;
    }
    // The bytes of an unfinished line.
    std::size_t pending() const { return bytes_.size(); }

    // Hands each complete line, without its CR LF, to handle(line), which
    // answers whether to go on. A handler may clear() the buffer, as a new
    // transfer started from its events does.
    template <typename Handle>
    void drain(Handle&& handle) {
        const std::uint64_t generation = generation_;
        std::size_t consumed = 0;
        for (std::size_t lineFeed; (lineFeed = bytes_.find('\n', consumed)) != std::string::npos;) {
            std::string_view line(bytes_.data() + consumed, lineFeed - consumed);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            consumed = lineFeed + 1;
            const bool goOn = handle(line);
            if (generation != generation_) return;
            if (!goOn) break;
        }
        bytes_.erase(0, consumed);
    }

private:
    std::string bytes_;
    std::uint64_t generation_ = 0;
};

}  // namespace tolvar::mail
