// The watch an engine keeps of its settings and its store when no supervisor
// tells it of changes: on a server they share a folder with the incident
// history, which the engines write at every notice.
#include <poll.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "monitor/engine/settings_watch.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using tolvar::testing::TempDir;

bool wakes(const SettingsWatch& watch, int waitMs) {
    pollfd ready{watch.fd(), POLLIN, 0};
    return ::poll(&ready, 1, waitMs) > 0;
}

TEST(SettingsWatchTest, WakesForTheSettingsAndTheStoreNeverForTheHistoryBesideThem) {
    TempDir dir;  // one folder, as the machine's state folder is
    const std::string store = dir.file("HKLM.db");
    std::optional<Registry> hklm(std::in_place, store);
    hklm->setString("SOFTWARE\\TARN", "Value", "0");
    Registry history(dir.file("history.db"));  // a database of its own, written beside the store
    history.setString("Incidents", "Last", "0");
    testing::writeBytes(dir.file("SYSTEM201"), "<x/>");

    SettingsWatch watch(dir.path().string() + "/", store);
    ASSERT_EQ(watch.problem(), "");
    for (int i = 1; i <= 20; ++i) history.setString("Incidents", "Last", std::to_string(i));
    EXPECT_FALSE(wakes(watch, 300)) << "a write of the history woke the engine";
    EXPECT_TRUE(watch.take().empty());

    hklm->setString("SOFTWARE\\TARN", "Value", "1");
    ASSERT_TRUE(wakes(watch, 5000));
    EXPECT_EQ(watch.take(), std::vector{ReloadCause::RegistryChanged});

    // The store's log made anew once its last connection closed: followed again.
    hklm.reset();
    hklm.emplace(store);
    hklm->setString("SOFTWARE\\TARN", "Value", "2");
    ASSERT_TRUE(wakes(watch, 5000));
    EXPECT_EQ(watch.take(), std::vector{ReloadCause::RegistryChanged});
    hklm->setString("SOFTWARE\\TARN", "Value", "3");
    ASSERT_TRUE(wakes(watch, 5000));
    EXPECT_EQ(watch.take(), std::vector{ReloadCause::RegistryChanged});

    // The settings replaced as the console saves them.
    testing::writeBytes(dir.file("SYSTEM201.new"), "<y/>");
    ASSERT_EQ(std::rename(dir.file("SYSTEM201.new").c_str(), dir.file("SYSTEM201").c_str()), 0);
    ASSERT_TRUE(wakes(watch, 5000));
    EXPECT_EQ(watch.take(), std::vector{ReloadCause::SettingsReplaced});
}

}  // namespace
}  // namespace tolvar::monitor
