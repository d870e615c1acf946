/*
 * Converts single lines between Shift-JIS and JIS or EUC, and decides a file's code from its
 * lines. JIS decoding tracks a mode set by escape sequences and SO/SI, starting single-byte on
 * each line. EUC decoding works pair by pair with no state. Both encoders build on the pair
 * arithmetic of jis_codes.h. The JIS encoder emits escapes only when its mode changes, returns to
 * single-byte mode at the line end, and counts characters with no code. CodeDetector keeps its
 * verdict across lines, looks only at high bytes and ESC, and reports when a new verdict overturns
 * an EUC guess.
 */
#include "editor/core/kanji_convert.h"

#include "editor/core/jis_codes.h"

namespace tolvar::quillo {
namespace {

// ESC begins an escape sequence. SO and SI shift into and out of half-width kana.
constexpr char kEsc = 0x1B, kSO = 0x0E, kSI = 0x0F;

enum class JisMode { Single, Double, Kana };

// 〓, which Japanese software writes for a character the target cannot hold.
constexpr BytePair kGeta{0x22, 0x2E};

// The JIS escape sequence at text[i], if there is one.
bool jisEscape(std::string_view text, std::size_t i, JisMode& mode) {
    // Needs two bytes after the ESC. A shorter or unknown sequence is not an escape, and callers
    // then treat the ESC as an ordinary byte.
    if (text[i] != kEsc || i + 2 >= text.size()) return false;
    char a = text[i + 1], b = text[i + 2];
    // The ISO-2022-JP designations: "$B" and "$@" select double-byte JIS; "(B", "(J" and "(H"
    // select single-byte; "(I" selects kana.
    if (a == '$' && (b == 'B' || b == '@')) mode = JisMode::Double;
    else if (a == '(' && (b == 'B' || b == 'J' || b == 'H')) mode = JisMode::Single;
    else if (a == '(' && b == 'I') mode = JisMode::Kana;
    else return false;
    return true;
}

// The end of the run of 7-bit bytes from i (other than ESC when stopAtEsc).
std::size_t sevenBitRunEnd(std::string_view text, std::size_t i, bool stopAtEsc) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80 && !(stopAtEsc && text[i] == kEsc)) ++i;
    return i;
}

void appendPair(std::string& out, BytePair pair) {
    out.push_back(static_cast<char>(pair.first));
    out.push_back(static_cast<char>(pair.second));
}

}  // namespace

// Each line starts in single-byte mode, so a mode left open by the line before is not carried
// over.
void appendJisAsSjis(std::string& out, std::string_view jis) {
    JisMode mode = JisMode::Single;
    for (std::size_t i = 0; i < jis.size();) {
        unsigned char c = jis[i];
        if (jisEscape(jis, i, mode)) {
            i += 3;
        } else if (c == kSO || c == kSI) {
            mode = c == kSO ? JisMode::Kana : JisMode::Single;
            ++i;
        } else if (mode == JisMode::Double && c > 0x20) {
            // Half a pair at the end of the line, or a pair outside JIS, is dropped.
            if (i + 1 < jis.size())
                if (auto pair = jisToSjis(c, jis[i + 1])) appendPair(out, pair);
            // Steps over both bytes even when the pair is dropped, keeping later pairs aligned.
            i += 2;
        } else {
            // In kana mode, bytes 0x21-0x5F gain the high bit and become Shift-JIS half-width
            // kana. For example, 0x31 becomes 0xB1.
            out.push_back(static_cast<char>(mode == JisMode::Kana && c >= 0x21 && c <= 0x5F ? c | 0x80 : c));
            ++i;
        }
    }
}

void appendEucAsSjis(std::string& out, std::string_view euc) {
    for (std::size_t i = 0; i < euc.size();) {
        // Copies a whole run of 7-bit bytes in one append.
        if (std::size_t end = sevenBitRunEnd(euc, i, false); end != i) {
            out.append(euc.substr(i, end - i));
            i = end;
            continue;
        }
        unsigned char c = euc[i];
        bool hasNext = i + 1 < euc.size();
        unsigned char d = hasNext ? euc[i + 1] : 0;
        // 0x8E before a half-width kana byte is dropped. The kana byte has the same value in
        // Shift-JIS.
        if (c == 0x8E && hasNext) {
            out.push_back(static_cast<char>(d));
            i += 2;
        } else if (c >= 0xA1 && c <= 0xFE && d >= 0xA1 && d <= 0xFE) {
            // Masking maps A1-FE to 21-7E, so jisToSjis always gives a pair here. For example, A4
            // A2 becomes 24 22, which gives 82 A0.
            appendPair(out, jisToSjis(c & 0x7F, d & 0x7F));
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
            ++i;
        }
    }
}

// kanji and shiftedOut track the output mode. toSingle and shiftIn write ESC ( kanjiOutChar and SI
// only when leaving a mode. For example, "A", a kanji and "B" become A, ESC $ B, the pair, ESC (
// B, B.
std::size_t appendSjisAsJis(std::string& out, std::string_view sjis, const JisOutput& options) {
    std::size_t dropped = 0;
    bool kanji = false, shiftedOut = false;
    auto toSingle = [&] {
        if (kanji) out += {kEsc, '(', options.kanjiOutChar};
        kanji = false;
    };
    auto shiftIn = [&] {
        if (shiftedOut) out.push_back(kSI);
        shiftedOut = false;
    };
    for (std::size_t i = 0; i < sjis.size();) {
        unsigned char c = sjis[i];
        // A lead byte without a valid trail after it is written as a single byte below.
        if (tolvar::isCp932LeadByte(c) && i + 1 < sjis.size() && isSjisTrail(sjis[i + 1])) {
            BytePair pair = sjisToJis(c, sjis[i + 1]);
            if (!pair && options.unmappable == Unmappable::ReplaceWithGeta) pair = kGeta;
            if (pair) {
                shiftIn();
                if (!kanji) out += {kEsc, '$', options.kanjiInChar};
                kanji = true;
                appendPair(out, pair);
            } else {
                // A dropped character writes nothing and leaves the mode as it was.
                ++dropped;
            }
            i += 2;
            continue;
        }
        toSingle();
        // With sevenBitKanji, half-width kana go out as SO followed by the byte minus its high
        // bit. Otherwise they are copied as 8-bit bytes.
        if (isHalfWidthKana(c) && options.sevenBitKanji) {
            if (!shiftedOut) out.push_back(kSO);
            shiftedOut = true;
            out.push_back(static_cast<char>(c & 0x7F));
        } else {
            shiftIn();
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    // Returns to single-byte mode so every line stands on its own.
    toSingle();
    shiftIn();
    return dropped;
}

std::size_t appendSjisAsEuc(std::string& out, std::string_view sjis, Unmappable unmappable) {
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < sjis.size();) {
        unsigned char c = sjis[i];
        if (tolvar::isCp932LeadByte(c) && i + 1 < sjis.size() && isSjisTrail(sjis[i + 1])) {
            BytePair pair = sjisToJis(c, sjis[i + 1]);
            if (!pair && unmappable == Unmappable::ReplaceWithGeta) pair = kGeta;
            if (pair) {
                // EUC is the JIS pair with the high bit set on both bytes.
                appendPair(out, {static_cast<unsigned char>(pair.first | 0x80), static_cast<unsigned char>(pair.second | 0x80)});
            } else {
                ++dropped;
            }
            i += 2;
            continue;
        }
        // Half-width kana are prefixed with 0x8E.
        if (isHalfWidthKana(c)) out.push_back(static_cast<char>(0x8E));
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return dropped;
}

bool CodeDetector::decide(Verdict verdict) {
    // Returns false only when an EUC guess is replaced, because the lines before it were converted
    // as EUC.
    bool guessedWrong = verdict_ == Verdict::GuessEuc;
    verdict_ = verdict;
    return !guessedWrong;
}

bool CodeDetector::look(std::string_view line) {
    // Once the code is decided, later lines are not examined.
    if (decided()) return true;
    // Skips 7-bit runs but stops at ESC, so each step looks at a high byte or an escape.
    for (std::size_t i = sevenBitRunEnd(line, 0, true); i < line.size(); i = sevenBitRunEnd(line, i, true)) {
        unsigned char c = line[i];
        JisMode mode;
        if (jisEscape(line, i, mode)) return decide(Verdict::Jis);
        bool hasNext = i + 1 < line.size();
        unsigned char d = hasNext ? line[i + 1] : 0;
        // True when the next byte is in 0xA1-0xFE.
        bool highNext = hasNext && d > 0xA0 && d != 0xFF;
        if (tolvar::isCp932LeadByte(c) && hasNext) {
            bool eucKana = c == 0x8E && isHalfWidthKana(d);
            bool eucPair = highNext && c >= 0xA1 && c <= 0xFE;
            // For example, 82 A0: 0x82 is a Shift-JIS lead byte but neither 0x8E nor in A1-FE, so
            // only Shift-JIS fits.
            if (!eucKana && !eucPair) return decide(Verdict::ShiftJis);
            // Set directly, not through decide, so repeating the guess never reports an overturn.
            verdict_ = Verdict::GuessEuc;
            i += 2;
        } else if (c >= 0xA1 && c <= 0xFE && !tolvar::isCp932LeadByte(c) && highNext) {
            verdict_ = Verdict::GuessEuc;
            i += 2;
        } else {
            // Any other byte, including an ESC that starts no escape, is passed one at a time.
            ++i;
        }
    }
    return true;
}

}  // namespace tolvar::quillo
