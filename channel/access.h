#pragma once
// Who may use the notice channel, as the machine's accounts and groups say:
// resolved once in main from the places' mode and handed to every listener
// and sender. In an account's own mode only that account (and root) takes
// part; on an installed machine the engines' account, the administrators and
// the web applications meet in one channel, each kept to what it may send.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "channel/message.h"
#include "platform/places.h"

namespace tolvar::channel {

struct Access {
    PlacesMode mode = PlacesMode::Account;
    // Machine mode only: the engines' account and the two groups.
    uid_t engineAccount = static_cast<uid_t>(-1);
    gid_t adminGroup = static_cast<gid_t>(-1);
    gid_t appGroup = static_cast<gid_t>(-1);
};

// The names an installed machine's access is looked up by: the package's.
struct MachineNames {
    const char* account = machine::kAccount;
    const char* adminGroup = machine::kAdminGroup;
    const char* appGroup = machine::kAppGroup;
};

// The machine's names looked up once; throws ChannelError in machine mode
// when the account or a group is missing.
Access accessFor(PlacesMode mode, const MachineNames& names = {});

// What the kernel says of a datagram's sender.
struct Credentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// Heartbeats, failure reports and the harmless test actions (1: may the
// engine restart, 2: a notice back) come from the web applications too; the
// rest (silences and acknowledgements among them) only from administrators.
bool openToApplications(MessageKind kind, std::int32_t code);

// The groups of a uid, from the group database (empty when it has no entry).
std::vector<gid_t> groupsInDatabase(uid_t uid);

// Which senders a listener takes each kind from: root and the listener's own
// account always; in machine mode also members of the administrators' group,
// and for what is open to applications members of the applications' group.
// Memberships are looked up by the sender's uid and kept a few seconds.
class SenderPolicy {
public:
    using GroupsOf = std::function<std::vector<gid_t>(uid_t)>;
    SenderPolicy(Access access, uid_t owner, GroupsOf groupsOf = groupsInDatabase);

    bool allows(const Credentials& sender, MessageKind kind, std::int32_t code);

private:
    bool member(const Credentials& sender, gid_t group);

    struct Known {
        std::chrono::steady_clock::time_point at;
        std::vector<gid_t> groups;
    };
    Access access_;
    uid_t owner_;
    GroupsOf groupsOf_;
    std::map<uid_t, Known> known_;
};

// Throws ChannelError, saying why, unless this process's own account may
// send the message to notifyId's listeners under the policy above.
void checkMaySend(const Access& access, std::string_view notifyId, const Message& message);
// Whether this process may send channel loss reports (the administrators'
// kind); a web application's sender keeps its losses to itself.
bool maySendAsAdministrator(const Access& access);

}  // namespace tolvar::channel
