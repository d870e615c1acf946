/*
 * Decides whether a peer may make requests: root, this process's effective uid, or a member of the
 * administrators' group. ofProcess looks that group up by name once, when it builds the policy.
 */
#include "monitor/supervisor/peer_policy.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "channel/access.h"
#include "platform/places.h"

namespace tolvar::supervisor {

namespace {

std::optional<gid_t> groupNamed(const char* name) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // A failed lookup or a missing group gives nullopt, which leaves only root and the process's
    // own uid allowed.
    if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

// The peer's primary gid is checked first; otherwise the group database's list for the uid must
// contain the wanted group.
bool inGroup(uid_t uid, gid_t primary, gid_t wanted) {
    if (primary == wanted) return true;
    const std::vector<gid_t> groups = channel::groupsInDatabase(uid);
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

}  // namespace

PeerPolicy PeerPolicy::ofProcess() { return PeerPolicy(::geteuid(), groupNamed(machine::kAdminGroup)); }

bool PeerPolicy::allows(uid_t uid, gid_t gid) const {
    return uid == 0 || uid == self_ || (adminGroup_ && inGroup(uid, gid, *adminGroup_));
}

std::string PeerPolicy::refusal(uid_t uid) const {
    return "the supervisor takes requests only from root, its own account and members of " +
           std::string(machine::kAdminGroup) + "; uid " + std::to_string(uid) + " is none of them";
}

}  // namespace tolvar::supervisor
