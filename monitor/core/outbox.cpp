/*
 * Keeps mails as small text files whose names start with the zero-padded post time, so sorting the
 * names yields the posting order. formatWaitingMail and parseWaitingMail are the two directions of
 * the file format. add writes a file whole through replaceFileAtomically and records its name in
 * the mail, which remove later uses. load clears temporary files left by interrupted saves, then
 * parses the files in name order up to a limit and renames the unreadable ones to ".bad".
 */
#include "monitor/core/outbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "monitor/core/send_mail.h"
#include "platform/atomic_file.h"
#include "platform/file_error.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

namespace {

constexpr const char* kExtension = ".mail";
// A mail is a few kilobytes; anything much larger is not one of ours.
constexpr std::size_t kLargestFile = 1 << 20;

long long millisecondsOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reading one byte past the limit lets a file of exactly kLargestFile pass while a longer one
    // is caught without reading it all.
    std::string text(kLargestFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestFile) return std::nullopt;
    return text;
}

}  // namespace

std::string formatWaitingMail(const WaitingMail& mail) {
    // Only the title goes through oneLine, so a title with a line break cannot end the header
    // early; the message follows the blank line as it is.
    return "posted=" + std::to_string(millisecondsOf(mail.posted)) + "\nto=" + mail.to + "\ntitle=" + oneLine(mail.title) + "\n\n" +
           mail.message;
}

std::optional<WaitingMail> parseWaitingMail(std::string_view text) {
    // The header ends at the first blank line, and the message may itself hold blank lines.
    const auto blank = text.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    WaitingMail mail;
    std::optional<long long> posted;
    bool hasTo = false, hasTitle = false;
    // The last header line ends at blank itself, so at becomes blank + 1 and the loop stops. Lines
    // with unknown names are skipped, but a line without "=" rejects the whole file.
    for (std::size_t at = 0; at <= blank;) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "posted") {
            long long ms = 0;
            auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
            // Until the year 2255: not much later the clock's nanoseconds overflow.
            constexpr long long kLatest = 9'000'000'000'000;
            // Trailing characters ("12x"), negative values and values beyond kLatest are all
            // rejected.
            if (error != std::errc() || stop != value.data() + value.size() || ms < 0 || ms > kLatest)
                return std::nullopt;
            posted = ms;
        } else if (name == "to") {
            mail.to = value;
            // If "to" appears twice, the later line wins, and the address must still be sendable.
            hasTo = isSendableAddress(value);
        } else if (name == "title") {
            mail.title = value;
            hasTitle = !hasLineBreak(value);  // a written title never holds one
        }
    }
    if (!posted || !hasTo || !hasTitle) return std::nullopt;
    mail.posted = std::chrono::system_clock::time_point(std::chrono::milliseconds(*posted));
    mail.message = text.substr(blank + 2);
    return mail;
}

Outbox::Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

void Outbox::makeFolder() const {
    std::error_code ignored;
    std::filesystem::create_directories(folder_.parent_path(), ignored);
    // An existing folder is accepted, and any other mkdir failure throws with its errno.
    if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST) throwFileError(folder_.string(), errno, "Outbox");
    setFolderMode();
}

void Outbox::setFolderMode() const {
    // mkdir leaves the setgid bit to the parent, and earlier versions made it 0700.
    ::chmod(folder_.c_str(), kFolderMode);
}

void Outbox::add(WaitingMail& mail) {
    if (folder_.empty()) return;
    makeFolder();
    // Names start with the time and end with a sequence of fixed width, so
    // that they sort in the order posted, within a millisecond too.
    char name[64];
    // For example, a mail posted at 1234 ms by process 42 as this outbox's fourth mail gets the
    // name "0000000000001234-42-0000000003.mail".
    std::snprintf(name, sizeof name, "%016lld-%d-%010u%s", millisecondsOf(mail.posted), static_cast<int>(::getpid()),
                  sequence_++, kExtension);
    const std::string path = (folder_ / name).string();
    replaceFileAtomically(path, formatWaitingMail(mail));
    ::chmod(path.c_str(), kFileMode);
    // The name is set only once the write has succeeded; if it throws, file stays empty and remove
    // does nothing.
    mail.file = name;
}

void Outbox::remove(const WaitingMail& mail) const {
    if (mail.file.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(folder_ / mail.file, ignored);
}

Outbox::Loaded Outbox::load(std::size_t limit) const {
    if (folder_.empty()) return {};
    setFolderMode();
    std::vector<std::string> names;
    std::error_code error;
    // Iteration stops at the first error, so a missing folder loads nothing.
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // What a save killed before its end left (".NAME.XXXXXX"): the folder is
        // one engine's, and it loads before it saves, so no save holds them.
        if (name.front() == '.' && name.find(kExtension) != std::string::npos) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        } else if (name.ends_with(kExtension)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    Loaded loaded;
    for (const std::string& name : names) {
        // Only good mails count towards the limit; a bad file met before the limit is reached is
        // set aside without taking a place.
        if (loaded.mails.size() >= limit) break;
        const auto text = readSmallFile(folder_ / name);
        auto mail = text ? parseWaitingMail(*text) : std::nullopt;
        if (!mail) {
            std::error_code ignored;
            // A failed rename is ignored, but the file is still reported in setAside.
            std::filesystem::rename(folder_ / name, folder_ / (name + ".bad"), ignored);
            loaded.setAside.push_back(name);
            continue;
        }
        mail->file = name;
        loaded.mails.push_back(std::move(*mail));
    }
    return loaded;
}

}  // namespace tolvar::monitor
