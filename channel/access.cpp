/*
 * Decides who may use the notice channel. accessFor looks up the engines' account and the two
 * groups by name once, in machine mode only, and both sides judge against that Access. A
 * listener's SenderPolicy judges each datagram's kernel credentials, asking a replaceable group
 * lookup and keeping each uid's groups for a few seconds. A sender's checkMaySend and
 * maySendAsAdministrator judge this process's own real and effective ids before sending. Root
 * always passes; in account mode a listener takes only root and its owner, and a sender never
 * refuses itself.
 */
#include "channel/access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tolvar::channel {
namespace {

// How long a sender's memberships are taken as known: a burst of heartbeats
// asks the group database once, and a change of groups is seen soon.
constexpr auto kMembershipLife = std::chrono::seconds(5);

gid_t groupNamed(const char* name) {
    group entry;
    group* found = nullptr;
    std::vector<char> buffer(4096);
    int error;
    // getgrnam_r answers ERANGE while the buffer is too small, so the buffer doubles from 4096
    // until the entry fits.
    while ((error = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // found stays null both when the group is missing (error 0) and when the lookup fails, so
    // strerror is added only in the second case.
    if (!found)
        throw ChannelError(std::string("the group ") + name + " does not exist" +
                           (error ? std::string(" (") + std::strerror(error) + ")" : std::string()) +
                           ": the machine-wide installation needs it (reinstall the package)");
    return entry.gr_gid;
}

uid_t accountNamed(const char* name) {
    passwd entry;
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    int error;
    while ((error = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        throw ChannelError(std::string("the account ") + name + " does not exist" +
                           (error ? std::string(" (") + std::strerror(error) + ")" : std::string()) +
                           ": the machine-wide installation needs it (reinstall the package)");
    return entry.pw_uid;
}

// Notice, CodedNotice and any value outside the enum leave the switch and read as "notices".
std::string kindText(const Message& message) {
    switch (message.kind) {
        case MessageKind::Alive: return "heartbeats";
        case MessageKind::TestAction: return "test action " + std::to_string(message.code);
        case MessageKind::Lost: return "loss reports";
        case MessageKind::Silence: return "silences";
        case MessageKind::Acknowledge: return "acknowledgements";
        case MessageKind::Failed: return "failure reports";
        case MessageKind::Note: return "notes";
        case MessageKind::Notice:
        case MessageKind::CodedNotice: break;
    }
    return "notices";
}

// This process as the kernel stamps its datagrams: the real ids.
std::vector<gid_t> ownGroups() {
    // getgroups(0, nullptr) gives the count, and a failure becomes 0; the second call may return
    // fewer or fail, hence the resize to its result.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // The supplementary list need not hold the real or effective gid, so both are appended;
    // duplicates do not affect the search in holds.
    groups.push_back(::getgid());
    groups.push_back(::getegid());
    return groups;
}

bool holds(const std::vector<gid_t>& groups, gid_t group) {
    // An unset group from Access, (gid_t)-1, never counts as held.
    return group != static_cast<gid_t>(-1) && std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool ownAccountIsTrusted(const Access& access) {
    const uid_t self = ::getuid();
    return self == 0 || access.mode == PlacesMode::Account || self == access.engineAccount;
}

}  // namespace

Access accessFor(PlacesMode mode, const MachineNames& names) {
    Access access;
    access.mode = mode;
    if (mode == PlacesMode::Machine) {
        access.engineAccount = accountNamed(names.account);
        access.adminGroup = groupNamed(names.adminGroup);
        access.appGroup = groupNamed(names.appGroup);
    }
    return access;
}

bool openToApplications(MessageKind kind, std::int32_t code) {
    return kind == MessageKind::Alive || kind == MessageKind::Failed ||
           (kind == MessageKind::TestAction && (code == 1 || code == 2));
}

std::vector<gid_t> groupsInDatabase(uid_t uid) {
    passwd entry;
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return {};
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    // getgrouplist returns -1 when the array is too small and sets count to the size it needs, so
    // the array grows to at least that, or doubles, and the call is repeated.
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

SenderPolicy::SenderPolicy(Access access, uid_t owner, GroupsOf groupsOf)
    : access_(access), owner_(owner), groupsOf_(std::move(groupsOf)) {}

bool SenderPolicy::allows(const Credentials& sender, MessageKind kind, std::int32_t code) {
    if (sender.uid == 0 || sender.uid == owner_) return true;
    if (access_.mode == PlacesMode::Account) return false;
    // (uid_t)-1 is the default of Credentials, a sender the kernel gave no uid for; it gets past
    // root and owner only if those checks fail, and stops here.
    if (sender.uid == static_cast<uid_t>(-1)) return false;
    // The engines' account takes part whatever its groups say.
    if (sender.uid == access_.engineAccount || member(sender, access_.adminGroup)) return true;
    return openToApplications(kind, code) && member(sender, access_.appGroup);
}

bool SenderPolicy::member(const Credentials& sender, gid_t group) {
    if (group == static_cast<gid_t>(-1)) return false;
    // The sender's primary gid settles membership without a lookup.
    if (sender.gid == group) return true;
    const auto now = std::chrono::steady_clock::now();
    auto& known = known_[sender.uid];
    // A default time_point marks an entry that operator[] has just inserted. Example: groups
    // fetched at 0 s are reused at 3 s and fetched again at 6 s, past the five-second life.
    if (known.at == std::chrono::steady_clock::time_point() || now - known.at > kMembershipLife) {
        known.groups = groupsOf_(sender.uid);
        known.at = now;
        // Uids come and go; the table stays small.
        std::erase_if(known_, [&](const auto& entry) { return now - entry.second.at > kMembershipLife; });
    }
    return holds(known.groups, group);
}

void checkMaySend(const Access& access, std::string_view notifyId, const Message& message) {
    if (ownAccountIsTrusted(access)) return;
    const auto groups = ownGroups();
    if (holds(groups, access.adminGroup)) return;
    const bool open = openToApplications(message.kind, message.code);
    if (open && holds(groups, access.appGroup)) return;
    // The text names the package's constant names, even when accessFor was given other
    // MachineNames.
    const std::string who = open ? std::string("root nor in ") + machine::kAppGroup + " or " + machine::kAdminGroup
                                 : std::string("root nor ") + machine::kAccount + " nor in " + machine::kAdminGroup;
    throw ChannelError("this account may not send " + kindText(message) + " to " + std::string(notifyId) +
                       ": it is neither " + who);
}

bool maySendAsAdministrator(const Access& access) {
    return ownAccountIsTrusted(access) || holds(ownGroups(), access.adminGroup);
}

}  // namespace tolvar::channel
