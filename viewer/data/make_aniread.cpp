// Writes AniRead, the animation the status window plays while a log file is
// read: eight dots on a ring, the bright one going round, as an endlessly
// looping GIF. Generated at build time so the repository holds no binary.
//
// The picture data is stored without compression: with a minimum code size
// of 7 every code is one byte, and a clear code every 100 pixels keeps the
// decoder's table from ever widening the codes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kFrames = 8;
constexpr int kDelayHundredths = 10;
constexpr int kMinCodeSize = 7;
constexpr int kClear = 1 << kMinCodeSize;
constexpr int kEnd = kClear + 1;
constexpr int kCodesPerClear = 100;

enum Colour : std::uint8_t { Clear, Dim, Trail, Bright };

std::uint8_t colourAt(int x, int y, int frame) {
    constexpr double kPi = 3.14159265358979323846;
    for (int dot = 0; dot < kFrames; ++dot) {
        const double angle = 2 * kPi * dot / kFrames - kPi / 2;
        const double dx = x + 0.5 - (kSize / 2.0 + 11 * std::cos(angle));
        const double dy = y + 0.5 - (kSize / 2.0 + 11 * std::sin(angle));
        if (dx * dx + dy * dy > 3.2 * 3.2) continue;
        if (dot == frame) return Bright;
        return dot == (frame + kFrames - 1) % kFrames ? Trail : Dim;
    }
    return Clear;
}

void put16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void putFrame(std::string& out, int frame) {
    out += "\x21\xF9\x04";                       // graphic control: delay, colour 0 transparent
    out += static_cast<char>(0x09);              // dispose to background, transparent
    put16(out, kDelayHundredths);
    out += '\0';
    out += '\0';
    out += ',';                                  // image descriptor, whole screen
    put16(out, 0);
    put16(out, 0);
    put16(out, kSize);
    put16(out, kSize);
    out += '\0';

    std::string codes;
    for (int i = 0; i < kSize * kSize; ++i) {
        if (i % kCodesPerClear == 0) codes += static_cast<char>(kClear);
        codes += static_cast<char>(colourAt(i % kSize, i / kSize, frame));
    }
    codes += static_cast<char>(kEnd);

    out += static_cast<char>(kMinCodeSize);
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::string block = codes.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
}

std::string aniRead() {
    std::string out = "GIF89a";
    put16(out, kSize);
    put16(out, kSize);
    out += static_cast<char>(0xF0 | (kMinCodeSize - 1));  // global table of 128 colours
    out += '\0';
    out += '\0';
    const std::uint8_t palette[4][3] = {{0xFF, 0xFF, 0xFF}, {0xC8, 0xD2, 0xE6}, {0x6E, 0x8C, 0xC8}, {0x14, 0x46, 0xB4}};
    for (int i = 0; i < kClear; ++i)
        for (int c = 0; c < 3; ++c) out += static_cast<char>(i < 4 ? palette[i][c] : 0);
    out += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";    // loop for ever
    put16(out, 0);
    out += '\0';
    for (int frame = 0; frame < kFrames; ++frame) putFrame(out, frame);
    out += ';';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_aniread OUTPUT\n");
        return 2;
    }
    const std::string bytes = aniRead();
    std::ofstream(argv[1], std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return 0;
}
