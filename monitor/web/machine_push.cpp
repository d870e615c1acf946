/*
 * Builds this machine's PushDesk from three callbacks. The first maps a token to its application
 * by reading the machine's token store. The second reads stored push values from the local
 * machine's registry. The third sends through one notice-channel Sender. The Sender and the
 * registry roots live in a shared MachinePush that the callbacks keep alive after this function
 * returns.
 */
#include "monitor/web/machine_push.h"

#include <memory>
#include <mutex>

#include "channel/channel.h"
#include "monitor/web/stored_push.h"
#include "monitor/web/token_command.h"
#include "platform/registry.h"
#include "settings/notify_id.h"
#include "settings/push_tokens.h"

namespace tolvar::web {

namespace {

// Shared by the desk's calls, which come from the connections' threads.
struct MachinePush {
    explicit MachinePush(const Places& places)
        : sender(places.runtime, channel::accessFor(places.mode)), roots(places) {}
    channel::Sender sender;
    std::mutex senderMutex;  // one thread at a time per Sender
    RegistryRoots roots;
};

}  // namespace

PushDesk machinePushDesk(const Places& places, PushDesk::Log log) {
    // Held by shared_ptr so the copies of the callbacks inside the desk all use one Sender and one
    // mutex.
    auto shared = std::make_shared<MachinePush>(places);
    const std::filesystem::path store = places.machineStore;
    return PushDesk(
        [store, log](std::string_view token) -> std::optional<std::string> {
            // The token store is loaded again on every lookup. A failure to read it is logged and
            // answered as an unknown token.
            try {
                return settings::PushTokens::load(store).idOf(token);
            } catch (const std::exception& failure) {
                log(std::string("cannot read the push tokens: ") + failure.what());
                return std::nullopt;
            }
        },
        [shared](const std::string& notifyId) -> std::optional<PushHeartbeat> {
            const auto id = settings::applicationIdOf(notifyId);
            // An identifier with no application number has no stored values.
            if (!id) return std::nullopt;
            return heartbeatOf(readStoredPush(shared->roots.localMachine(), *id));
        },
        [shared](const std::string& notifyId, const channel::Message& message) {
            // Serializes sends on the single Sender, since pushes arrive on several connection
            // threads at once.
            std::lock_guard lock(shared->senderMutex);
            const channel::SendReport report = shared->sender.send(notifyId, message);
            return Handed{report.engines, report.dropped};
        },
        log);
}

}  // namespace tolvar::web
