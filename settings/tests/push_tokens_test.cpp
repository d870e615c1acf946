/*
 * Checks per-application push tokens, each kept as a file named by its notify identifier in a
 * "push-tokens" folder under a store. pushTokenOf only reads a token. pushTokenOrMake makes one
 * only when none exists, makePushToken always replaces it, and PushTokens::load builds a lookup
 * from token to identifier. The tests also cover the file's exact form, identifiers that would
 * leave the folder, and the permissions of the folder and its files.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "settings/push_tokens.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

constexpr const char* kApp = "TOLVARAPP0001";

// Keeps the permission bits together with setuid, setgid and sticky (07777), and drops the
// file-type bits, so results compare with octal modes such as 02770.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(PushTokens, AMadeTokenIsKeptReadBackAndReplacedOnlyWhenAskedFor) {
    TempDir store;
    EXPECT_FALSE(pushTokenOf(store.path(), kApp)) << "none until asked";
    const std::string first = pushTokenOrMake(store.path(), kApp);
    EXPECT_EQ(first.size(), kPushTokenLength);
    // Only letters, digits, "-" and "_" may appear, which is the unpadded URL-safe base64
    // alphabet.
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << first;
    EXPECT_EQ(pushTokenOf(store.path(), kApp), first);
    EXPECT_EQ(pushTokenOrMake(store.path(), kApp), first);
    EXPECT_FALSE(pushTokenOf(store.path(), "TOLVARAPP0002")) << "one per application";

    std::set<std::string> made{first};
    for (int i = 0; i < 20; ++i) made.insert(makePushToken(store.path(), kApp));
    // Twenty replacements and the first token come to 21 distinct values.
    EXPECT_EQ(made.size(), 21u) << "a new secret each time";
    EXPECT_EQ(pushTokenOf(store.path(), kApp), makePushToken(store.path(), kApp));
}

TEST(PushTokens, AMalformedFileIsNoToken) {
    TempDir store;
    const std::string good = makePushToken(store.path(), kApp);
    const auto file = store.path() / "push-tokens" / kApp;
    const struct {
        std::string content;
        bool token;
    } cases[] = {
        {good, true},
        {good + "\n", true},  // written by hand
        {good + "\r\n", false},
        {good + "\n\n", false},
        {"", false},
        {good.substr(1), false},
        {good + "A", false},
        {good.substr(0, 42) + "=", false},
        {"+" + good.substr(1), false},
        {good.substr(0, 42) + "B", false},  // bits beyond the 32 bytes
        {std::string(kPushTokenLength, '\0'), false},
    };
    for (const auto& c : cases) {
        writeBytes(file.string(), c.content);
        EXPECT_EQ(pushTokenOf(store.path(), kApp).has_value(), c.token) << '"' << c.content << '"';
        // The lookup is given only the first kPushTokenLength characters of the file, so it
        // matches only when the file as a whole has the accepted form.
        EXPECT_EQ(PushTokens::load(store.path()).idOf(c.content.substr(0, kPushTokenLength)).has_value(), c.token)
            << '"' << c.content << '"';
    }
}

TEST(PushTokens, ANotifyIdThatLeadsOutOfTheFolderIsRefused) {
    TempDir store;
    for (const char* id : {"", ".", "..", "../HKLM.db", "a/b"}) {
        // Both the writer and the reader throw invalid_argument for an empty identifier, "." or
        // "..", or one that contains "/".
        EXPECT_THROW(makePushToken(store.path(), id), std::invalid_argument) << id;
        EXPECT_THROW(pushTokenOf(store.path(), id), std::invalid_argument) << id;
    }
}

// In an account's own store only the account reads them; in the machine's
// (setgid, the administrators' group) the group reads them too. The umask
// opens neither.
TEST(PushTokens, OnlyTheAccountOrItsAdministratorsReadThem) {
    // A umask of 0 means the modes checked below come from the code's own choices; the umask is
    // put back at the end.
    const mode_t before = ::umask(0);
    for (const bool shared : {false, true}) {
        TempDir store;
        if (shared) {
            // Turns the store into a shared, setgid folder for the group.
            ASSERT_EQ(::chmod(store.path().c_str(), 02770), 0);
        }
        makePushToken(store.path(), kApp);
        makePushToken(store.path(), kApp);  // the replacement too
        // A private store gives 0700 on the folder and 0600 on the file. A shared store gives the
        // folder 02770 and the file 0640, even after a replacement.
        EXPECT_EQ(modeOf(store.path() / "push-tokens"), shared ? 02770u : 0700u) << shared;
        EXPECT_EQ(modeOf(store.path() / "push-tokens" / kApp), shared ? 0640u : 0600u) << shared;
        if (shared) {
            struct stat folder {}, file {};
            ::stat(store.path().c_str(), &folder);
            ::stat((store.path() / "push-tokens" / kApp).c_str(), &file);
            EXPECT_EQ(file.st_gid, folder.st_gid) << "the store's group";
        }
    }
    ::umask(before);
}

TEST(PushTokens, IdOfFindsTheApplicationOfARightTokenOnly) {
    TempDir store;
    const std::string first = makePushToken(store.path(), kApp);
    const std::string second = makePushToken(store.path(), "TOLVARAPP0002");
    // This makePushToken replaces TOLVARAPP0001's token once more, leaving `first` stale, and the
    // same new token is also copied into a dot file in the folder.
    writeBytes((store.path() / "push-tokens" / ".TOLVARAPP0003.abcdef").string(), makePushToken(store.path(), kApp));
    const std::string current = *pushTokenOf(store.path(), kApp);
    const PushTokens tokens = PushTokens::load(store.path());

    std::string changed = current;
    // Changes one character in the middle while keeping the length and the alphabet.
    changed[20] = changed[20] == 'A' ? 'B' : 'A';
    const struct {
        std::string token;
        std::optional<std::string> id;
    } cases[] = {
        {current, kApp},
        {second, "TOLVARAPP0002"},
        {first, std::nullopt},  // replaced
        {changed, std::nullopt},
        {current.substr(0, kPushTokenLength - 1), std::nullopt},
        {current.substr(0, 1), std::nullopt},
        {current + "A", std::nullopt},
        {"", std::nullopt},
        {std::string(kPushTokenLength, '\0'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens.idOf(c.token), c.id) << '"' << c.token << '"';
    // Loading a store with no folder gives an empty lookup, not an error.
    EXPECT_FALSE(PushTokens::load(store.path() / "none").idOf(current)) << "a store without tokens";
}

}  // namespace
}  // namespace tolvar::settings
