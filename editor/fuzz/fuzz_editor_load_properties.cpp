// The stored settings values from arbitrary bytes: parsing stays within the
// value, and what was parsed is written and parsed again to the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/core/colour_table.h"
#include "editor/core/customize_info.h"
#include "editor/core/keyboard_table.h"
#include "editor/core/word_lists.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace tolvar::quillo;
    switch (data[0] % 5) {
    case 0: {
        auto words = faceWordsFromBytes(bytes);
        check(faceWordsFromBytes(faceWordsToBytes(words)) == words);
        break;
    }
    case 1: {
        auto rules = hiliteRulesFromBytes(bytes);
        for (const auto& r : rules) check(r.color >= 0 && r.color <= 4);
        check(hiliteRulesFromBytes(hiliteRulesToBytes(rules)) == rules);
        break;
    }
    case 2:
        if (auto table = keyboardFromBytes(bytes)) check(keyboardFromBytes(keyboardToBytes(*table)) == table);
        break;
    case 3: {
        // Pad to a record size so that most inputs take the parsing path.
        std::string record(bytes.substr(0, CCustomizeInfo::kSize));
        record.resize(data[0] & 0x80 ? CCustomizeInfo::kOldSize : CCustomizeInfo::kSize, '\0');
        auto info = CCustomizeInfo::fromBytes(record);
        check(info.has_value());
        check(info->TabSpace >= 1 && info->TabSpace <= 16 && info->Prefix.size() < 80);
        check(CCustomizeInfo::fromBytes(info->toBytes()) == info);
        break;
    }
    default:
        if (auto colours = ColourTable::fromBytes(bytes)) check(ColourTable::fromBytes(colours->toBytes()) == colours);
    }
    return 0;
}
