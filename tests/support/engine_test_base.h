#pragma once
// What the engine's tests share: application 1 with two recipients, a real
// SMTP server (aiosmtpd), BatchPath and the restart command as marker
// scripts, and a listener and a sender on the application's channel.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "monitor/engine/engine_context.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/smtp_test_server.h"

namespace tolvar::monitor::testing {

inline constexpr const char* kName = "TOLVARAPP0001";

class EngineTestBase : public ::testing::Test, public Installation {
protected:
    EngineTestBase() {
        setRegistry("SmtpIp", "127.0.0.1");
        setRegistry("SmtpPort", std::to_string(smtp.port()));
        setRegistry("AdminMail", "admin@example.com");
        setRegistry("RestartCommand", markerScript("restart") + " --graceful");
        app.batchPath = markerScript("batch");
        app.logFolder = logFolder();
        app.recipients = {{"first@example.com", "100"}, {"second@example.com", "010"}};
        writeSettings({app});
    }

    // The next notice of the kind, skipping others; nullopt when none comes in time.
    std::optional<channel::Message> nextNotice(channel::MessageKind kind, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto message = listener.receiveFor(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (message && message->kind == kind) return message;
        }
        return std::nullopt;
    }
    // An engine's context on this installation, its retries quick enough for a test.
    EngineContext engineContext(const Registry& store, const std::filesystem::path& run, EngineClock& engineClock,
                                const std::string& outbox = "outbox") const {
        RetryPolicy retry;
        retry.firstWait = std::chrono::milliseconds(20);
        EngineContext made{store.databasePath(), (dir.path() / "app/").string(), run, engineClock, retry, {}, {},
                           dir.path() / outbox};
        made.webhookRetry = retry;
        return made;
    }
    std::string mailText(int n) { return tolvar::testing::inspectMessage(MAIL_TEST_SCRIPTS, smtp.emlPath(n)); }
    int journalCount(const std::string& text) const {
        const std::string all = journal();
        int count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
        return count;
    }

    tolvar::testing::SmtpTestServer smtp{MAIL_TEST_SCRIPTS};
    AppSpec app;
    channel::Listener listener{kName, runtime()};
    channel::Sender sender{runtime()};
};

}  // namespace tolvar::monitor::testing
