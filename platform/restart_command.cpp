#include "platform/restart_command.h"

#include <algorithm>
#include <filesystem>

#include "platform/process.h"

namespace tolvar {

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

namespace {

bool isSudo(const std::string& program) { return std::filesystem::path(program).filename() == "sudo"; }

// The first line sudo said, fit for one field of an answer and a journal line.
std::string firstLineOf(const std::string& output) {
    constexpr std::size_t kMaxBytes = 300;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::size_t length = std::min(end - at, kMaxBytes);
        // A long line is cut before a whole character, not inside one.
        while (length < end - at && length > 0 && (static_cast<unsigned char>(output[at + length]) & 0xc0) == 0x80)
            --length;
        std::string line = output.substr(at, length);
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) return line;
        at = end + 1;
    }
    return {};
}

// sudo lists what this account may run; with a command it answers for that
// command alone, with its arguments, exit status 0 meaning allowed. -n: a
// rule that wants a password is no right the engine can use.
RestartRight askSudo(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.size() < 2) return {false, "sudo の後にｺﾏﾝﾄﾞがありません"};
    std::vector<std::string> ask{argv[0], "-n", "-l"};
    ask.insert(ask.end(), argv.begin() + 1, argv.end());
    ProcessResult result;
    try {
        result = runProcess(ask, timeout);
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    if (!result.started) return {false, "sudo を開始できませんでした: " + result.error};
    if (result.timedOut) return {false, "sudo が時間内に答えませんでした (" + std::to_string(timeout.count()) + " ms)"};
    if (result.termSignal != 0) return {false, "sudo がシグナル " + std::to_string(result.termSignal) + " で終了しました"};
    if (result.exitStatus == 0) return {true, "sudo で許可されています"};
    const std::string said = firstLineOf(result.output);
    return {false, "sudo で許可されていません" + (said.empty() ? std::string() : ": " + said)};
}

}  // namespace

RestartRight restartRightOf(const std::vector<std::string>& argv, std::chrono::milliseconds sudoTimeout) {
    if (argv.empty()) return {false, "再起動ｺﾏﾝﾄﾞ未設定"};
    if (!resolveProgram(argv[0])) return {false, "実行できません: " + argv[0] + ": " + whyNotRunnable(argv[0])};
    if (isSudo(argv[0])) return askSudo(argv, sudoTimeout);
    return {true, "実行できます"};
}

}  // namespace tolvar
