#pragma once
// One line at a time between Shift-JIS and JIS or EUC, and the detection of
// a file's code line by line. Every line starts in the single-byte mode.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::quillo {

void appendJisAsSjis(std::string& out, std::string_view jis);
void appendEucAsSjis(std::string& out, std::string_view euc);

// What to do with a double-byte character that has no code in the target
// (the user-defined rows F040-F9FC and the extensions FA40-FC4B).
enum class Unmappable { Count, ReplaceWithGeta };  // the geta mark 〓 stands in

struct JisOutput {
    bool sevenBitKanji = true;
    char kanjiInChar = 'B';
    char kanjiOutChar = 'B';
    Unmappable unmappable = Unmappable::Count;
};
// Both return how many characters had no code and were left out (none when
// they are replaced).
std::size_t appendSjisAsJis(std::string& out, std::string_view sjis, const JisOutput& options);
std::size_t appendSjisAsEuc(std::string& out, std::string_view sjis, Unmappable unmappable);

// Decides the code of a text from its lines in order: a JIS escape decides
// JIS, a pair only Shift-JIS has decides Shift-JIS, pairs that read as EUC
// make a guess that later lines may overturn.
class CodeDetector {
public:
    enum class Verdict { Undecided, GuessEuc, ShiftJis, Jis };

    // False when the line shows that the lines before it were read in the
    // wrong code; verdict() then names the code to read them in.
    bool look(std::string_view line);
    Verdict verdict() const { return verdict_; }
    bool decided() const { return verdict_ == Verdict::ShiftJis || verdict_ == Verdict::Jis; }

private:
    bool decide(Verdict verdict);
    Verdict verdict_ = Verdict::Undecided;
};

}  // namespace tolvar::quillo
