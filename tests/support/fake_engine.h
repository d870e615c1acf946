#pragma once
// For tests: answers test actions on an application's channel the way the
// engine does. ACTION=1: a plain notice whose third text holds the fields
// "1", the id, the account and "OK" or "NG"; ACTION=2: a coded notice with
// code 3; ACTION=3: only counted.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "channel/channel.h"

namespace tolvar::testing {

class FakeEngine {
public:
    FakeEngine(std::string notifyId, std::string account, bool mayRestart, std::filesystem::path folder)
        : listener_(notifyId, folder, {}, channel::ListenerRole::Engine), thread_([this, notifyId, account, mayRestart, folder] {
              channel::Sender sender(folder);
              while (!stop_) {
                  const auto message = listener_.receiveFor(std::chrono::milliseconds(20));
                  if (!message || message->kind != channel::MessageKind::TestAction) continue;
                  const int action = message->code;
                  if (action >= 1 && action <= 3) ++actions[action];
                  if (action == 1) {
                      sender.send(notifyId, channel::notice("TEST", notifyId,
                                                            "1\t" + notifyId + "\t" + account + "\t" +
                                                                (mayRestart ? "OK" : "NG")));
                  } else if (action == 2) {
                      sender.send(notifyId, channel::codedNotice(3, "TEST", notifyId, "hang notice test"));
                  }
              }
          }) {}
    ~FakeEngine() {
        stop_ = true;
        thread_.join();
    }
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    std::atomic<int> actions[4] = {0, 0, 0, 0};  // requests seen per ACTION

private:
    std::atomic<bool> stop_{false};
    channel::Listener listener_;
    std::thread thread_;
};

}  // namespace tolvar::testing
