/*
 * Sends the administrator's silence, acknowledgement and note to an engine on the notice channel,
 * each message carrying this account's name. Every outcome comes back as text: empty when an
 * engine took it, otherwise what to show. The public functions check their input first, then build
 * the channel message and pass it to send. send catches the channel's exceptions, so none reaches
 * the caller.
 */
#include "console/core/engine_commands.h"

#include <pwd.h>
#include <unistd.h>

#include "channel/channel.h"

namespace tolvar::console {

namespace {

std::string send(const std::filesystem::path& runtime, const channel::Access& access, const std::string& notifyId,
                 const channel::Message& message) {
    try {
        const channel::SendReport report = channel::Sender(runtime, access).send(notifyId, message);
        // A send that reached no engine counts as a failure even though nothing threw.
        if (report.engines == 0) return notifyId + " の監視ｻｰﾋﾞｽが動いていないため、伝えられませんでした。";
    } catch (const std::exception& error) {
        return notifyId + " の監視ｻｰﾋﾞｽに伝えられませんでした: " + error.what();
    }
    return {};
}

}  // namespace

std::string accountName() {
    // getpwuid finds no entry when the effective uid has no passwd record; the name is then built
    // from the numeric uid.
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string sendSilence(const std::filesystem::path& runtime, const channel::Access& access, const std::string& notifyId,
                        std::int32_t minutes, const std::string& reason) {
    // Both bounds are inclusive: 0 and kMaxSilenceMinutes both pass.
    if (minutes < 0 || minutes > channel::kMaxSilenceMinutes)
        return "保守の時間は 0 から " + std::to_string(channel::kMaxSilenceMinutes) + " 分で指定してください。";
    return send(runtime, access, notifyId, channel::silence(minutes, accountName(), reason));
}

std::string sendAcknowledge(const std::filesystem::path& runtime, const channel::Access& access,
                            const std::string& notifyId) {
    return send(runtime, access, notifyId, channel::acknowledge(accountName()));
}

std::string sendNote(const std::filesystem::path& runtime, const channel::Access& access, const std::string& notifyId,
                     const std::string& text) {
    // An empty note, or one made only of spaces, tabs and line breaks, is refused before anything
    // is sent.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "ﾒﾓを入力してください。";
    return send(runtime, access, notifyId, channel::note(accountName(), text));
}

}  // namespace tolvar::console
