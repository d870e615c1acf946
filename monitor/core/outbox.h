#pragma once
// Mails waiting for the mail server, one file each in a folder of the
// engine's persistent state, so that a restart of the engine or of the
// machine loses none. A file is written whole or not at all and removed once
// the server took its mail.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::monitor {

struct WaitingMail {
    std::string file;  // its name in the outbox; empty while it is kept in memory only
    std::chrono::system_clock::time_point posted;
    std::string to, title, message;
};

// The file's text: a few "name=value" lines, an empty line, the message.
std::string formatWaitingMail(const WaitingMail& mail);
// nullopt when any field is missing or damaged.
std::optional<WaitingMail> parseWaitingMail(std::string_view text);

// The folder and its files are closed to others, as the mails name their
// recipients and carry the journal; the folder's group (the administrators on
// an installed machine) reads them. No password is ever stored: the mail
// server's login is read at each send.
class Outbox {
public:
    static constexpr unsigned kFolderMode = 02750;
    static constexpr unsigned kFileMode = 0640;

    // An empty folder keeps nothing: the mails live in memory only.
    explicit Outbox(std::filesystem::path folder);

    // Stores the mail and sets its file; throws NumberedError when it cannot.
    void add(WaitingMail& mail);
    void remove(const WaitingMail& mail) const;

    struct Loaded {
        std::vector<WaitingMail> mails;  // the oldest first, at most the limit
        std::vector<std::string> setAside;  // files that could not be read, renamed ".bad"
    };
    // Also removes what saves killed before their end left behind.
    Loaded load(std::size_t limit) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    void makeFolder() const;
    // Gives the folder, if it exists, its mode.
    void setFolderMode() const;

    std::filesystem::path folder_;
    unsigned sequence_ = 0;
};

}  // namespace tolvar::monitor
