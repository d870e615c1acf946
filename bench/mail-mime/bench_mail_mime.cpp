// The MIME parser over Python's email test messages and our Japanese samples,
// repeated to 100 MB, beside Python's email package parsing the same bytes in
// the same run. Both decode every leaf's content; text leaves become UTF-8.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/core/mime_parser.h"

using namespace tolvar::mail;

namespace {

// Bytes to feed the parser. The loop stops once `done` reaches this, so the real total is at least
// kTotal and overshoots it by less than one message; that exact `done` is what the Python peer is
// told to parse.
constexpr std::size_t kTotal = 100u * 1000 * 1000;
constexpr const char* kCorpus = "/usr/lib/python3.11/test/test_email/data";

// User plus system processor time of this process, so waiting is not counted. Seconds and
// microseconds are summed separately: 1 s 600000 us plus 2 s 700000 us gives 3 + 1.3 = 4.3 s.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes text for text parts and bytes for the others, as a mail reader does.
class CountingHost : public MimeEvents {
public:
    void MailHeadFirst(std::int16_t) override {}
    // Only header values are counted, not names; `bytes` collects header values and content alike,
    // though only `leaves` is printed.
    void MailHeadNext(std::int16_t, const std::string&, const std::string& value) override { bytes += value.size(); }
    void MailHeadDone(std::int16_t) override {}
    void MimeHeadFirst(std::int16_t, std::int32_t) override {}
    void MimeHeadNext(std::int16_t, std::int32_t, const std::string&, const std::string& value) override { bytes += value.size(); }
    void MimeHeadDone(std::int16_t, std::int32_t) override {}
    void MultiPartOpen(std::int16_t, std::int32_t, const std::string&, const std::string&, const std::string&,
                       const std::string&, std::string&) override {}
    void MultiPartClose(std::int16_t, const std::string&) override {}
    void MimeDataFirst(std::int16_t, std::int32_t, const std::string& type, const std::string&, const std::string&,
                       const std::string&, bool& isText) override {
        // A prefix test: rfind at position 0 matches only at the start. Only the all-lower and
        // all-upper spellings count as text, so a type such as "Text/plain" is handed over as
        // bytes.
        isText = type.rfind("text/", 0) == 0 || type.rfind("TEXT/", 0) == 0;
        ++leaves;
    }
    void MimeDataNext(std::int16_t, std::int32_t, const std::string& data) override { bytes += data.size(); }
    void MimeDataDone(std::int16_t, std::int32_t) override {}
    std::size_t leaves = 0, bytes = 0;
};

// Collects the .txt and .eml files of both folders. They are sorted so the order is the same every
// run and matches the order of the paths given to the Python peer.
std::vector<std::string> messageFiles() {
    std::vector<std::string> files;
    for (const char* folder : {kCorpus, MIME_SAMPLES})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto extension = entry.path().extension();
            if (extension == ".txt" || extension == ".eml") files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main() {
    const std::vector<std::string> files = messageFiles();
    // Fewer than ten files is taken to mean the Python test corpus is not installed.
    if (files.size() < 10) {
        std::fprintf(stderr, "bench_mail_mime: the corpus is missing (%s: install libpython3.11-testsuite)\n", kCorpus);
        return 1;
    }
    std::vector<std::string> messages;
    for (const auto& path : files) {
        // Read in binary so the bytes, and hence the sizes added to `done`, are exactly those
        // Python reads from the same files.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        messages.push_back(text.str());
    }

    CountingHost host;
    // One parser serves every message; each message is framed by the four calls below, in this
    // order.
    MimeParser parser(host);
    std::size_t done = 0;
    std::int16_t id = 0;
    const double start = processorSeconds();
    while (done < kTotal) {
        for (const std::string& message : messages) {
            parser.start(++id, false);
            // The view points into `message`, which outlives the call; the whole message goes to
            // `lines` at once.
            const std::string_view text = message;
            parser.lines(text);
            parser.endContent();
            parser.closeOpenLevels();
            done += message.size();
            if (done >= kTotal) break;
        }
    }
    // Only the parsing loop is timed; reading the files happened before `start`.
    const double ours = processorSeconds() - start;

    // The command runs through the shell under popen, with the byte count first and then every
    // path in single quotes.
    std::string command = std::string("/usr/bin/python3 ") + EMAIL_PEER + " " + std::to_string(done);
    for (const auto& path : files) command += " '" + path + "'";
    FILE* peer = popen(command.c_str(), "r");
    double theirs = 0;
    std::size_t peerBytes = 0, peerLeaves = 0;
    // The peer must print exactly three numbers (seconds, bytes, leaves); anything else, or no
    // process, ends the run with 1.
    if (!peer || std::fscanf(peer, "%lf %zu %zu", &theirs, &peerBytes, &peerLeaves) != 3) {
        std::fprintf(stderr, "bench_mail_mime: the Python peer did not answer\n");
        return 1;
    }
    pclose(peer);

    // Decimal megabytes, as in the 100 MB target.
    const double megabytes = static_cast<double>(done) / 1e6;
    std::printf("corpus: %zu messages repeated to %.1f MB\n", messages.size(), megabytes);
    std::printf("MimeParser:     %7.2f s processor  %7.1f MB/s  (%zu leaves)\n", ours, megabytes / ours, host.leaves);
    std::printf("Python email:   %7.2f s processor  %7.1f MB/s  (%zu leaves)\n", theirs, megabytes / theirs, peerLeaves);
    // Above 1 means the parser took less processor time than Python.
    std::printf("ratio: the parser is %.1f times as fast as Python's email package\n", theirs / ours);
    return 0;
}
