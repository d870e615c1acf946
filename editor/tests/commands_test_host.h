/*
 * Test doubles for EditorCore: RecordingHost counts beeps, keeps the text of each message box and
 * holds the clipboard in memory, and EditorFixture builds settings, the host and a core on a
 * registry file in a temporary folder. Tests change the settings object directly, and the core
 * sees those changes, as the gate tests show by switching readOnly between loading and running a
 * command.
 */
#pragma once
// A host that records beeps, messages and the clipboard.
#include <string>
#include <vector>

#include "editor/core/editor_core.h"
#include "platform/codepage.h"

namespace tolvar::quillo::testing {

// Turns UTF-8 literals into the code page 932 bytes the document stores.
inline std::string sj(std::string_view utf8) { return tolvar::utf8ToCp932(utf8); }

struct RecordingHost : EditorHost {
    int beeps = 0;
    std::vector<std::string> messages;
    std::optional<ClipboardText> board;
    // When false, putClipboard fails and clipboard() returns nothing, while clipboardHasText still
    // reports the stored board.
    bool clipboardOpens = true;

    void beep() override { ++beeps; }
    void messageBox(const std::string& text, const std::string&, Icon) override { messages.push_back(text); }
    bool putClipboard(const ClipboardText& content) override {
        if (!clipboardOpens) return false;
        board = content;
        return true;
    }
    std::optional<ClipboardText> clipboard() override { return clipboardOpens ? board : std::nullopt; }
    bool clipboardHasText() override { return board.has_value(); }
};

}  // namespace tolvar::quillo::testing

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace tolvar::quillo::testing {

// An editor core on a registry of its own.
struct EditorFixture : ::testing::Test {
    tolvar::testing::TempDir dir;
    tolvar::Registry registry{dir.file("hkcu.db")};
    EditorSettings settings;
    RecordingHost host;
    // It is declared after dir, registry, settings and host, so those are built before the core
    // that takes them.
    EditorCore core{settings, host, registry};

    EditDocument& doc() { return core.document(); }
    // The whole text is replaced first and then the caret is placed, so the caret refers to the
    // new text.
    void load(std::string_view text, LogicalPos caret = {}) {
        doc().replaceAllText(text);
        core.moveCaret(caret);
    }
};

}  // namespace tolvar::quillo::testing
