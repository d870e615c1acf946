#pragma once
// Who may ask the machine's supervisor for anything: root, the supervisor's
// own account, and members of the administrators' group, as the kernel
// names the peer (SO_PEERCRED) and the group database lists its groups.
#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvar::supervisor {

class PeerPolicy {
public:
    // adminGroup: the group whose members may; nullopt when it does not exist.
    PeerPolicy(uid_t self, std::optional<gid_t> adminGroup) : self_(self), adminGroup_(adminGroup) {}
    // The policy of this process, with the machine's administrators' group.
    static PeerPolicy ofProcess();

    bool allows(uid_t uid, gid_t gid) const;
    // The answer a refused peer gets: who may.
    std::string refusal(uid_t uid) const;

private:
    uid_t self_;
    std::optional<gid_t> adminGroup_;
};

}  // namespace tolvar::supervisor
