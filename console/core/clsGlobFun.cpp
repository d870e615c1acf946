/*
 * Implements the console's shared checks. CheckStrFun turns a control or a value into text,
 * measures it in code page 932 bytes, and tests its characters, split as UTF-8 sequences, against
 * allowed, forbidden and required sets. GetTimeString builds the Japanese display text of a
 * schedule from an element's children and raises numbered errors for missing children or bad
 * values. CheckServiceStatus reduces a service's state, as clsNtSrvControl reads it, to the
 * three-valued summary.
 */
#include "console/core/clsGlobFun.h"

#include <charconv>
#include <vector>

#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

namespace {

const std::string kHalfSign = "~!@#$%^&*()_-+={}[]|\\\\:;<>,.?/'\" ";
const std::string kHalfAlpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kHalfNum = "0123456789";
const std::string kHalfLetter = kHalfSign + kHalfAlpha + kHalfNum;
const std::string kHalfKana = "｡｢｣､･ｱｲｳｴｵｶｷｸｹｺｷｻｼｽｾｿﾅﾆﾇﾈﾉﾏﾐﾑﾒﾓﾗﾘﾙﾚﾛﾔﾕﾖｦﾝﾞｧｨｩｪｫﾟ";

// The characters of a UTF-8 text; a byte that starts no valid sequence is a
// character of its own.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte picks the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four, and anything else one. For example ｱ is EF BD B1; 0xEF>>4 is 0xE, so it
        // takes three bytes.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text falls back to one byte, so the check below
        // never reads past the end.
        if (i + length > text.size()) length = 1;
        for (std::size_t k = 1; k < length; ++k) {
            // Each following byte must have the form 10xxxxxx. Otherwise only the lead byte is
            // taken, and the next byte starts a character of its own.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Whole characters are compared, so a multi-byte character never matches on a single byte of some
// other character in the set.
bool containsCharacter(std::string_view set, std::string_view character) {
    for (auto member : characters(set)) {
        if (member == character) return true;
    }
    return false;
}

std::string valueText(const CheckObject& obj) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        // A null control reads as empty text.
        std::string operator()(const TextControl* control) const { return control ? control->Text() : std::string(); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const {
            char text[32];
            auto [end, error] = std::to_chars(text, text + sizeof text, number);
            // to_chars gives the shortest text that reads back as the same double, for example
            // "0.5". A failed conversion yields empty text.
            return error == std::errc() ? std::string(text, end) : std::string();
        }
        std::string operator()(bool flag) const { return flag ? "True" : "False"; }
    } convert;
    return std::visit(convert, obj);
}

std::string childText(const tolvar::xml::ElementRef& def, const char* name) {
    // A missing def or child raises ObjectNotSet, reported under GetTimeString, its only caller
    // here.
    tolvar::xml::ElementRef child = def ? def->GetChildren(name) : nullptr;
    if (!child) {
        throw NumberedError(error_number::ObjectNotSet, "GetTimeString", "Object variable or With block variable not set");
    }
    return child->Text();
}

}  // namespace

const std::string& clsGlobFun::HalfSign() const { return kHalfSign; }
const std::string& clsGlobFun::HalfAlpha() const { return kHalfAlpha; }
const std::string& clsGlobFun::HalfNum() const { return kHalfNum; }
const std::string& clsGlobFun::HalfLetter() const { return kHalfLetter; }
const std::string& clsGlobFun::HalfKana() const { return kHalfKana; }

std::int16_t clsGlobFun::CheckStrFun(const CheckObject& obj, std::int32_t ty, bool msgFlag, const std::string& tit,
                                     std::int32_t minNum, std::int32_t maxNum, const std::string& okChar,
                                     const std::string& ngChar, const std::string& inChar, const std::string& okVal,
                                     const std::string& ngVal) const {
    std::string text;
    if (ty == kFromControl) {
        // With kFromControl only a non-null control is read. Any other ty, or a non-control value
        // given with kFromControl, leaves the text empty, which then fails any minNum of 1 or
        // more.
        if (const auto* control = std::get_if<const TextControl*>(&obj); control && *control) text = (*control)->Text();
    } else if (ty == kFromValue) {
        text = valueText(obj);
    }
    // Length is counted in code page 932 bytes: a half-width kana counts 1 and a full-width
    // character 2, so a maxNum of 50 allows 25 full-width characters.
    const auto bytes = static_cast<long long>(cp932ByteLength(text));
    const auto chars = characters(text);

    auto fail = [&](std::int16_t code, const std::string& message) {
        if (msgFlag) messages_.show(message, MsgButtons::OK, MsgIcon::Exclamation);
        return code;
    };
    const std::string wrongChar = tit + "の入力文字が正しくありません。";
    const std::string wrongValue = tit + "の入力が正しくありません。";

    // With minNum 0 this never fails. With minNum 1 only empty text fails, hence the plain "please
    // enter" message below 2.
    if (bytes < minNum) {
        return fail(1, minNum < 2 ? tit + "を入力してください。"
                                  : tit + "には" + std::to_string(minNum) + "文字以上入力してください。");
    }
    // A maxNum of 0 or less switches the upper limit off.
    if (maxNum > 0 && bytes > maxNum) return fail(2, tit + "には" + std::to_string(maxNum) + "文字以内入力してください。");
    if (!okChar.empty()) {
        for (auto c : chars) {
            if (!containsCharacter(okChar, c)) return fail(3, wrongChar);
        }
    }
    if (!ngChar.empty()) {
        for (auto c : chars) {
            if (containsCharacter(ngChar, c)) return fail(4, wrongChar);
        }
    }
    if (!inChar.empty()) {
        // The roles are swapped here: each character of inChar must appear somewhere in the text,
        // so the text serves as the set.
        for (auto c : characters(inChar)) {
            if (!containsCharacter(text, c)) return fail(5, wrongChar);
        }
    }
    // okVal requires the whole text to equal it exactly; ngVal rejects exactly one text.
    if (!okVal.empty() && text != okVal) return fail(6, wrongValue);
    if (!ngVal.empty() && text == ngVal) return fail(7, wrongValue);
    return 0;
}

std::string clsGlobFun::GetTimeString(const tolvar::xml::ElementRef& def) const {
    // A missing Type child raises before anything else is read. Hour and Min are read only when a
    // branch builds its text.
    const std::string type = childText(def, "Type");
    auto at = [&] { return childText(def, "Hour") + "時" + childText(def, "Min") + "分"; };
    if (type == "0") return "毎日 " + at();
    if (type == "1") {
        static const char* const days[] = {"日", "月", "火", "水", "木", "金", "土"};
        const std::string week = childText(def, "Week");
        int index = 0;
        // Week must be a whole decimal number with nothing after it. "3" gives 水; "3a" or empty
        // raises TypeMismatch; "7" or "-1" raises SubscriptOutOfRange.
        auto [end, error] = std::from_chars(week.data(), week.data() + week.size(), index);
        if (error != std::errc() || end != week.data() + week.size()) {
            throw NumberedError(error_number::TypeMismatch, "GetTimeString", "Type mismatch");
        }
        if (index < 0 || index > 6) {
            throw NumberedError(error_number::SubscriptOutOfRange, "GetTimeString", "Subscript out of range");
        }
        return std::string("毎週 ") + days[index] + "曜日 " + at();
    }
    // Day, Year and Mon are inserted as stored, without being checked as numbers.
    if (type == "2") return "毎月 " + childText(def, "Day") + "日 " + at();
    if (type == "3") {
        return childText(def, "Year") + "年" + childText(def, "Mon") + "月" + childText(def, "Day") + "日 " + at();
    }
    if (type == "4") return "再起動の時";
    if (type == "5") return "再起動の後";
    // Any other Type, empty included, raises kTimeStringError 5005 with the value in the message.
    throw NumberedError(kTimeStringError, "GetTimeString", "Invalid Type Value of " + type);
}

ServiceSummary clsGlobFun::CheckServiceStatus(const std::string& SrvNam) const {
    // A service that is not listed or cannot be reached gives nullopt, which summarises as
    // NotInstalled.
    return SummariseServiceState(services_.GetServiceStatus(SrvNam));
}

ServiceSummary clsGlobFun::SummariseServiceState(std::optional<services::ServiceState> state) {
    if (!state) return ServiceSummary::NotInstalled;
    switch (*state) {
        // ContinuePending maps to NotInstalled (0). StartPending and Running map to Running (3,
        // both bits). Every other state maps to Installed (1).
        case services::ServiceState::ContinuePending: return ServiceSummary::NotInstalled;
        case services::ServiceState::StartPending:
        case services::ServiceState::Running: return ServiceSummary::Running;
        default: return ServiceSummary::Installed;
    }
}

}  // namespace tolvar::console
