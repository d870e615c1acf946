#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/core/line_store.h"

namespace tolvar::quillo {
namespace {

using Model = std::vector<std::pair<std::string, LineEnd>>;

void expectSame(const LineStore& store, const Model& model) {
    ASSERT_EQ(store.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(store.text(i), model[i].first) << i;
        ASSERT_EQ(store.end(i), model[i].second) << i;
    }
    // Backwards too: the lookup must not depend on walking in order.
    for (std::size_t i = model.size(); i-- > 0;) ASSERT_EQ(store.text(i), model[i].first) << i;
}

// Every kind of edit, in numbers that fill, split and empty blocks.
TEST(LineStoreTest, MatchesAVectorOfLinesThroughEveryKindOfEdit) {
    LineStore store;
    store.clear();
    Model model;
    for (int i = 0; i < 5000; ++i) {
        const std::string text = "line " + std::to_string(i) + std::string(i % 40, 'x');
        const auto end = static_cast<LineEnd>(i % 3);
        store.append(text, end);
        model.emplace_back(text, end);
    }
    expectSame(store, model);

    // Thousands of line breaks and joins in one place split its block.
    for (int i = 0; i < 3000; ++i) {
        store.splitLine(2500, 3, LineEnd::Lf);
        auto& line = model[2500];
        model.insert(model.begin() + 2501, {line.first.substr(3), line.second});
        model[2500] = {model[2500].first.substr(0, 3), LineEnd::Lf};
    }
    expectSame(store, model);
    for (int i = 0; i < 1000; ++i) {
        store.joinLines(2500);
        model[2500] = {model[2500].first + model[2501].first, model[2501].second};
        model.erase(model.begin() + 2501);
    }
    expectSame(store, model);

    // Bytes inside lines, enough to outgrow a block.
    const std::string big(1000, 'b');
    for (int i = 0; i < 300; ++i) {
        const std::size_t at = (static_cast<std::size_t>(i) * 7919) % model.size();
        store.insertBytes(at, 0, big);
        model[at].first.insert(0, big);
        store.eraseBytes(at, 1, 2);
        model[at].first.erase(1, 2);
    }
    expectSame(store, model);

    // Whole lines replaced: a few, many across blocks, and the very end.
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) texts.push_back("new " + std::to_string(i));
    std::vector<LineText> lines;
    for (const std::string& t : texts) lines.push_back({t, LineEnd::Cr});
    store.replaceLines(100, 3, std::span(lines).first(2));
    model.erase(model.begin() + 100, model.begin() + 103);
    for (int i = 0; i < 2; ++i) model.insert(model.begin() + 100 + i, {texts[i], LineEnd::Cr});
    store.replaceLines(1000, 3000, lines);
    model.erase(model.begin() + 1000, model.begin() + 4000);
    for (std::size_t i = 0; i < lines.size(); ++i) model.insert(model.begin() + 1000 + static_cast<std::ptrdiff_t>(i), {texts[i], LineEnd::Cr});
    store.replaceLines(model.size(), 0, std::span(lines).first(1));
    model.emplace_back(texts[0], LineEnd::Cr);
    expectSame(store, model);

    store.replaceLines(0, model.size(), std::span(lines).first(1));
    expectSame(store, Model{{texts[0], LineEnd::Cr}});
}

}  // namespace
}  // namespace tolvar::quillo
