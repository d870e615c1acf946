/*
 * Builds a real control on a registry file inside a temporary directory, with prompts that count
 * beeps and keep message texts and captions instead of showing anything.
 */
#pragma once
// A control on a private registry whose beeps and messages are recorded.
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "editor/ui/Edit.h"
#include "platform/registry.h"

namespace tolvar::quillo::testing {

class RecordingPrompts : public EditPrompts {
public:
    void beep() override { ++beeps; }
    void message(QWidget*, const QString& text, const QString& caption, Icon) override {
        messages.push_back(text);
        captions.push_back(caption);
    }
    int beeps = 0;
    std::vector<QString> messages;
    std::vector<QString> captions;
};

struct EditFixture {
    EditFixture() : registry(dir.filePath("HKCU.db").toStdString()), edit(registry) {
        edit.setPrompts(prompts);
        edit.resize(480, 320);
    }
    // Declaration order is construction order: the directory exists before the registry opens its
    // file, and the control is built last and destroyed first.
    QTemporaryDir dir;
    tolvar::Registry registry;
    RecordingPrompts prompts;
    Edit edit;
};

}  // namespace tolvar::quillo::testing
