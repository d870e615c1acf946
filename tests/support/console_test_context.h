#pragma once
// A console's context for tests: the registry in a folder of the test's own,
// message boxes answered by a recorder, folder and file dialogs that answer
// with set choices, and a clock that records its pauses instead of waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/core/console_context.h"
#include "services/service_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/recording_message_box.h"

namespace tolvar::console::testing {

class FixedFolderDialog : public FolderDialog {
public:
    FolderChoice browse(const std::string& title, std::uintptr_t, std::int32_t flags) override {
        titles.push_back(title);
        lastFlags = flags;
        return choice;
    }
    FolderChoice choice;
    std::vector<std::string> titles;
    std::int32_t lastFlags = 0;
};

// Answers the file dialog with set paths and keeps what it was asked.
class FixedFileDialog : public FileDialog {
public:
    std::string open(const FileDialogRequest& request) override {
        opened.push_back(request);
        return openChoice;
    }
    std::string save(const FileDialogRequest& request) override {
        saved.push_back(request);
        return saveChoice;
    }
    std::string openChoice, saveChoice;  // empty: the user cancels
    std::vector<FileDialogRequest> opened, saved;
};

class RecordingClock : public Clock {
public:
    void pause(std::chrono::milliseconds duration, std::function<void()> then) override {
        pauses.push_back(duration);
        if (duringPause) duringPause();
        then();
    }
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> duringPause;  // what the pause lets happen, such as the window's events
};

struct TestContext {
    explicit TestContext(const std::string& registryFolder, std::filesystem::path runtimeFolder = {})
        : registry(registryFolder),
          services(registry.localMachine()),
          context{registry, services, messages, folders, files, clock, placesOf(registryFolder, std::move(runtimeFolder))} {}

    // The per-account places of a test: settings beside the program, journals in Log/ beside it.
    static Places placesOf(const std::string& registryFolder, std::filesystem::path runtimeFolder) {
        Places places;
        places.machineStore = places.userStore = registryFolder;
        places.runtime = std::move(runtimeFolder);
        return places;
    }

    RegistryRoots registry;
    services::ServiceManager services;
    RecordingMessageBox messages;
    FixedFolderDialog folders;
    FixedFileDialog files;
    RecordingClock clock;
    ConsoleContext context;
};

// A fresh context for each test.
class FreshContext : public ::testing::Test {
protected:
    Registry& hklm() { return console.registry.localMachine(); }

    tolvar::testing::TempDir dir;
    TestContext console{dir.file("registry")};
};

}  // namespace tolvar::console::testing
