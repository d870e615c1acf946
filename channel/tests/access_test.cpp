// Who may send what on the channel, by the kernel's word of each sender.
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>

#include "channel/channel.h"
#include "tests/support/temp_dir.h"

using namespace tolvar::channel;
using namespace std::chrono_literals;
using tolvar::PlacesMode;

namespace {

// 65534 is the usual uid of nobody; the forked children become this account.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;  // nobody's group in the group database
// A group that nobody is not in, used as the administrators' or applications' group when nobody
// must lack it. kOther is a primary group for nobody that is neither.
constexpr gid_t kNoneOfNobodys = 4242;
constexpr gid_t kOther = 4244;

// The engines' account is 4240, which the "engines' account" case below sends as.
Access machineAccess(gid_t admin, gid_t app) {
    Access access;
    access.mode = PlacesMode::Machine;
    access.engineAccount = 4240;
    access.adminGroup = admin;
    access.appGroup = app;
    return access;
}

// One of each kind the policy tells apart.
const std::vector<std::pair<std::string, Message>>& allKinds() {
    // Test actions 1, 2 and 3 are listed apart because the expected sets below allow applications
    // 1 and 2 but not 3.
    static const std::vector<std::pair<std::string, Message>> kinds = {
        {"A", alive(true, 1000, 2000)}, {"T1", testAction(1)},           {"T2", testAction(2)},
        {"T3", testAction(3)},          {"N", notice("a", "b", "c")},     {"C", codedNotice(3, "a", "b", "c")},
        {"L", lostMessages(2)},         {"S", silence(30, "ops", "deploy")}, {"K", acknowledge("ops")},
        {"F", failed("exit 1")},
    };
    return kinds;
}

// A received message that equals none of the kinds maps to "?", which makes the set comparisons
// fail.
std::string kindName(const Message& message) {
    for (const auto& [name, kind] : allKinds())
        if (kind == message) return name;
    return "?";
}

const std::set<std::string> kEverything = {"A", "T1", "T2", "T3", "N", "C", "L", "S", "K", "F"};
// What a web application may send: heartbeats, test actions 1 and 2, and failure reports.
const std::set<std::string> kApplications = {"A", "T1", "T2", "F"};

TEST(SenderPolicy, EachKindFromWhomItMayCome) {
    constexpr uid_t kOwner = 1000, kAdmin = 1001, kApp = 1002, kStranger = 1003;
    constexpr gid_t kAdmins = 900, kApps = 901;
    const auto groupsOf = [](uid_t uid) -> std::vector<gid_t> {
        if (uid == kAdmin) return {100, kAdmins};
        if (uid == kApp) return {100, kApps};
        return {100};
    };
    const struct {
        const char* who;
        Access access;
        Credentials sender;
        std::set<std::string> allowed;
    } cases[] = {
        {"account: root", Access{}, {1, 0, 0}, kEverything},
        {"account: itself", Access{}, {1, kOwner, 100}, kEverything},
        {"account: another account, even an administrator", Access{}, {1, kAdmin, kAdmins}, {}},
        {"machine: root", machineAccess(kAdmins, kApps), {1, 0, 0}, kEverything},
        {"machine: itself", machineAccess(kAdmins, kApps), {1, kOwner, 100}, kEverything},
        {"machine: an administrator", machineAccess(kAdmins, kApps), {1, kAdmin, 100}, kEverything},
        {"machine: a web application", machineAccess(kAdmins, kApps), {1, kApp, 100}, kApplications},
        {"machine: a process running with the applications' group", machineAccess(kAdmins, kApps),
         {1, kStranger, kApps}, kApplications},
        {"machine: a stranger", machineAccess(kAdmins, kApps), {1, kStranger, 100}, {}},
        {"machine: the engines' account, whatever its groups", machineAccess(kAdmins, kApps), {1, 4240, 100},
         kEverything},
        {"machine: no credentials", machineAccess(kAdmins, kApps), {}, {}},
    };
    // In account mode only root and the owner get anything. In machine mode, membership counts
    // whether it comes from the primary gid (the stranger with kApps) or the database (kAdmin with
    // 100).
    for (const auto& [who, access, sender, allowed] : cases) {
        // kOwner is the policy's own account, which every case except "no credentials" allows
        // everything.
        SenderPolicy policy(access, kOwner, groupsOf);
        std::set<std::string> taken;
        for (const auto& [name, message] : allKinds())
            if (policy.allows(sender, message.kind, message.code)) taken.insert(name);
        EXPECT_EQ(taken, allowed) << who;
    }
}

// The lookup is counted: 100 messages from one sender must consult the group function once.
TEST(SenderPolicy, AskTheGroupDatabaseOncePerSenderForABurst) {
    int asked = 0;
    SenderPolicy policy(machineAccess(900, 901), 1000, [&](uid_t) {
        ++asked;
        return std::vector<gid_t>{901};
    });
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(policy.allows({1, 1002, 100}, MessageKind::Alive, 0));
    EXPECT_EQ(asked, 1);
}

class CrossAccount : public ::testing::Test {
protected:
    void SetUp() override {
        // Forking children that change to another uid and group requires root.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another account";
        std::filesystem::create_directories(run);
    }

    // Forks a child that connects to the listener's socket while still root,
    // then becomes nobody (with the given primary group and no others) and
    // does what it is given; returns the child's pid after it ended.
    template <typename Act>
    pid_t asNobody(gid_t group, Act act) {
        // In the child, supplementary groups are dropped and the gid set before the uid, since a
        // process that is no longer root could not change them. Exit 90 marks that step failing;
        // otherwise act's result is the exit status, which must be 0.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
            ::_exit(act());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return child;
    }

    int connectedTo(const std::filesystem::path& socketPath) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is bounded to sun_path less one byte, which leaves room for the terminating
        // NUL.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return fd;
    }

    std::filesystem::path onlySocket() const {
        // Takes the first entry in the id's folder; each case runs a single listener there.
        return std::filesystem::directory_iterator(run / "channel" / id)->path();
    }

    tolvar::testing::TempDir dir;
    const std::filesystem::path run = dir.path() / "run";
    const std::string id = "TOLVARAPP0001";
};

// What nobody may send arrives; the rest is dropped, counted, and its sender
// (uid and pid, as the kernel gives them) kept.
TEST_F(CrossAccount, ListenersTakeFromAnotherAccountOnlyWhatItMaySend) {
    const struct {
        const char* who;
        Access access;
        gid_t group;  // nobody's primary group while it sends
        std::set<std::string> allowed;
    } cases[] = {
        {"account mode", Access{}, kNogroup, {}},
        {"machine: nobody in neither group", machineAccess(kNoneOfNobodys, kNoneOfNobodys + 1), kNogroup, {}},
        {"machine: nobody a web application by the group database", machineAccess(kNoneOfNobodys, kNogroup), kOther,
         kApplications},
        {"machine: nobody an administrator by the group database", machineAccess(kNogroup, kNoneOfNobodys), kOther,
         kEverything},
    };
    for (const auto& [who, access, group, allowed] : cases) {
        SCOPED_TRACE(who);
        // The channel folder is removed before each case so every listener starts from an empty
        // folder.
        std::filesystem::remove_all(run / "channel");
        Listener listener(id, run, access, ListenerRole::Engine);
        // The connection is made while still root; the child then sends as nobody over that
        // descriptor, and the listener judges each message by the sender's credentials.
        const int fd = connectedTo(onlySocket());
        const pid_t child = asNobody(group, [&] {
            for (const auto& [name, message] : allKinds())
                if (::send(fd, encode(message).data(), encode(message).size(), 0) < 0) return 1;
            return 0;
        });
        ::close(fd);
        std::set<std::string> taken;
        // Waits up to 2 s while allowed kinds are still missing, then 200 ms to catch any extra;
        // the loop ends when receiveFor returns nothing.
        while (auto message = listener.receiveFor(taken.size() < allowed.size() ? 2000ms : 200ms))
            taken.insert(kindName(*message));
        EXPECT_EQ(taken, allowed);
        // Every kind outside the allowed set must be refused and counted, and the last refusal
        // must carry nobody's uid and the child's pid.
        EXPECT_EQ(listener.refusedCount(), kEverything.size() - allowed.size());
        if (allowed.size() < kEverything.size()) {
            const auto last = listener.lastRefused();
            ASSERT_TRUE(last);
            EXPECT_EQ(last->uid, kNobody);
            EXPECT_EQ(last->pid, child);
        }
    }
}

// A sender learns before it sends that it would be refused, and says why.
TEST_F(CrossAccount, ASenderRefusesWhatItsAccountMayNotSend) {
    // Nobody's group is the applications' group here, so test action 3 must be refused by the
    // sender itself with this exact text, before anything is sent.
    asNobody(kNogroup, [&] {
        Sender sender(run, machineAccess(kNoneOfNobodys, kNogroup));
        try {
            sender.send(id, testAction(3));
            return 1;
        } catch (const ChannelError& error) {
            const std::string text = error.what();
            if (text != "this account may not send test action 3 to TOLVARAPP0001: it is neither root nor tolvar nor "
                        "in tolvar-admin")
                return 2;
        }
        // A heartbeat is allowed, so any error from it must come from the folder, not from the
        // policy.
        try {
            // Allowed, so it goes on to the channel's folder, which is root's and closed.
            sender.send(id, alive(true, 1, 2));
        } catch (const ChannelError& error) {
            if (std::string(error.what()).find("may not send") != std::string::npos) return 3;
        }
        return 0;
    });
    // With nobody in neither group, even a heartbeat is refused, with the reason naming both
    // groups.
    asNobody(kNogroup, [&] {
        try {
            Sender(run, machineAccess(kNoneOfNobodys, kNoneOfNobodys + 1)).send(id, alive(true, 1, 2));
            return 1;
        } catch (const ChannelError& error) {
            return std::string(error.what()) == "this account may not send heartbeats to TOLVARAPP0001: it is neither "
                                                "root nor in tolvar-app or tolvar-admin"
                       ? 0
                       : 2;
        }
    });
}

// On the machine, folders of others are taken when they belong to the
// administrators' group and are closed to others' writing.
TEST_F(CrossAccount, MachineFoldersAreTrustedByOwnerOrAdministratorsGroup) {
    // The folder is accepted when owned by root or by the administrators' group, and only while it
    // is not writable by everyone.
    const struct {
        const char* layout;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool taken;
    } cases[] = {
        {"root's", 0, 0, 0755, true},
        {"another account's", kNobody, kOther, 0755, false},
        {"another account's in the administrators' group", kNobody, kNoneOfNobodys, 0775, true},
        {"the administrators' but open to everyone's writing", kNobody, kNoneOfNobodys, 0777, false},
        {"root's but open to everyone's writing", 0, 0, 0777, false},
    };
    const Access access = machineAccess(kNoneOfNobodys, kNogroup);
    for (const auto& [layout, owner, group, mode, taken] : cases) {
        SCOPED_TRACE(layout);
        std::filesystem::remove_all(run / "channel");
        std::filesystem::create_directories(run / "channel");
        // Giving the folder to another owner and group needs root, like the rest of this fixture.
        ASSERT_EQ(::chown((run / "channel").c_str(), owner, group), 0);
        ASSERT_EQ(::chmod((run / "channel").c_str(), mode), 0);
        if (taken) {
            EXPECT_NO_THROW(Listener(id, run, access));
        } else {
            // A folder that is not accepted must stop a sender too, not only a listener.
            EXPECT_THROW(Listener(id, run, access), ChannelError);
            EXPECT_THROW(Sender(run, access).send(id, notice("a", "b", "c")), ChannelError);
        }
    }
}

// What a listener makes on the machine: the administrators' folders, shared
// with them, and the sockets: an engine's open to all, a window's to the group.
TEST_F(CrossAccount, MachineFoldersAndSocketsTakeTheAdministratorsModes) {
    const Access access = machineAccess(kNoneOfNobodys, kNogroup);
    ::umask(007);
    Listener window(id, run, access);
    Listener engine(id, run, access, ListenerRole::Engine);
    ::umask(022);
    struct stat info;
    ASSERT_EQ(::stat((run / "channel").c_str(), &info), 0);
    // The channel folder is setgid and sticky, and the id folder setgid, so both keep the
    // administrators' group.
    EXPECT_EQ(info.st_mode & 07777, 03775u);
    EXPECT_EQ(info.st_gid, kNoneOfNobodys);
    ASSERT_EQ(::stat((run / "channel" / id).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 02775u);
    EXPECT_EQ(info.st_gid, kNoneOfNobodys);
    for (const auto& entry : std::filesystem::directory_iterator(run / "channel" / id)) {
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        // The engine's socket is recognised by its "engine-<pid>.sock" name.
        const bool isEngine = entry.path().filename() == "engine-" + std::to_string(::getpid()) + ".sock";
        EXPECT_EQ(info.st_mode & 0777, isEngine ? 0666u : 0660u) << entry.path();
    }
}

// Names that no machine has, so that the package installed beside the test
// changes nothing.
TEST(MachineAccess, AMissingAccountOrGroupIsAClearError) {
    // Each case misses exactly one of the account, the administrators' group or the applications'
    // group.
    const MachineNames cases[] = {
        {.account = "tolvar-test-no-account", .adminGroup = "root", .appGroup = "root"},
        {.account = "root", .adminGroup = "tolvar-test-no-group", .appGroup = "root"},
        {.account = "root", .adminGroup = "root", .appGroup = "tolvar-test-no-group"},
    };
    for (const MachineNames& names : cases) {
        try {
            accessFor(PlacesMode::Machine, names);
            // Reaching this line means accessFor returned instead of throwing.
            ADD_FAILURE() << "no error for " << names.account << " " << names.adminGroup << " " << names.appGroup;
        } catch (const ChannelError& error) {
            const std::string text = error.what();
            // The error must name the missing entry and say that it does not exist.
            EXPECT_NE(text.find("tolvar-test-no-"), std::string::npos) << text;
            EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
        }
    }
    // root's uid and gid are 0, so the names resolve to 0.
    const Access found = accessFor(PlacesMode::Machine, {.account = "root", .adminGroup = "root", .appGroup = "root"});
    EXPECT_EQ(found.engineAccount, 0u);
    EXPECT_EQ(found.adminGroup, 0u);
    // Account mode looks up no names, so a missing account there raises no error.
    EXPECT_EQ(accessFor(PlacesMode::Account, {.account = "tolvar-test-no-account"}).mode, PlacesMode::Account);
}

}  // namespace
