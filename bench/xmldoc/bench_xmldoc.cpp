// Reads and saves a generated settings-like file of about 20 MB with
// TarnXml102 and, in the same run, with pugixml, and prints both times and
// the memory a read document holds. pugixml's save is followed by the same
// fsync and rename that TarnXml102's atomic replace does, so that both pay
// the same disk cost.
#include <fcntl.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_text.h"
#include "xmldoc/TarnXmlDoc.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 200 000 elements with attributes and texts that need escapes, some
// of them Japanese, in the writer's own form (code page 932, CR LF).
std::string generate(int applications) {
    std::string out = "<?xml version=\"1.0\"?>\r\n<Setup>\r\n<Applications>\r\n";
    for (int i = 0; i < applications; ++i) {
        const std::string id = std::to_string(i);
        out += "<Application Id = \"" + id + "\"  Name = \"app &amp; " + id + "\"  Enabled = \"1\" >\r\n";
        out += "<Basic Url = \"http://host/app" + id + "/default.asp?a=1&amp;b=2\"  Timeout = \"30\" >\r\n";
        out += "<Name>監視対象アプリケーション " + id + "</Name>\r\n";
        out += "<Comment>line one &lt;b&gt; &quot;quoted&quot; for the administrator of application " + id +
               "\r\nline two ﾛｸﾞ &apos;x&apos; 監視中のアプリケーションが応答しません。再起動してください。\r\n"
               "line three: the monitor restarts the service when it hangs &amp; mails the administrators</Comment>\r\n";
        out += "</Basic>\r\n";
        out += "<Calls>\r\n<Call Title = \"無応答\"  Mail = \"1\" >The application &lt;" + id + "&gt; does not answer.</Call>\r\n";
        out += "<Call Title = \"再起動後\"  Mail = \"0\" ></Call>\r\n</Calls>\r\n";
        out += "<Log Folder = \"/var/log/tolvar/" + id + "\"  Kind = \"1\" ></Log>\r\n";
        out += "</Application>\r\n";
    }
    out += "</Applications>\r\n</Setup>\r\n";
    return out;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

// Resident memory once the allocator has given back what is free, so that
// freed memory reused counts again, and memory mapped outside the allocator
// (TarnXml102's large pool blocks) counts too.
std::size_t residentBytes() {
    ::malloc_trim(0);
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (!statm || std::fscanf(statm, "%lu %lu", &size, &resident) != 2) std::abort();
    std::fclose(statm);
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

template <typename Load>
std::size_t bytesHeldAfter(Load load) {
    const std::size_t before = residentBytes();
    auto document = load();
    return residentBytes() - before;
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / ("tolvar-bench-xmldoc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string input = (folder / "input.xml").string();
    const std::string ours = (folder / "tarnxml.xml").string();
    const std::string theirs = (folder / "pugixml.xml").string();
    const std::string theirsTemporary = (folder / ".pugixml.xml.tmp").string();
    tolvar::writeAnsiText(input, generate(25000));
    const auto size = std::filesystem::file_size(input);

    auto tarnRun = [&] {
        tolvar::xml::TarnXmlDoc doc;
        doc.ReadDoc(input, tolvar::xml::ByFile);
        std::string path = ours;
        doc.SaveDoc(tolvar::xml::ByFile, path);
    };
    auto pugiRun = [&] {
        pugi::xml_document doc;
        if (!doc.load_file(input.c_str())) std::abort();
        if (!doc.save_file(theirsTemporary.c_str(), "", pugi::format_raw)) std::abort();
        syncPath(theirsTemporary, O_RDONLY);
        if (::rename(theirsTemporary.c_str(), theirs.c_str()) != 0) std::abort();
        syncPath(folder.string(), O_RDONLY | O_DIRECTORY);
    };

    // Alternating runs, so that a busy moment of the machine hits both.
    constexpr int kRuns = 7;
    std::vector<double> tarnTimes, pugiTimes, ratios;
    for (int i = 0; i < kRuns; ++i) {
        tarnTimes.push_back(secondsOf(tarnRun));
        pugiTimes.push_back(secondsOf(pugiRun));
        ratios.push_back(tarnTimes.back() / pugiTimes.back());
    }

    const std::size_t tarnBytes = bytesHeldAfter([&] {
        auto doc = std::make_unique<tolvar::xml::TarnXmlDoc>();
        doc->ReadDoc(input, tolvar::xml::ByFile);
        return doc;
    });
    std::size_t elements = 0;
    const std::size_t pugiBytes = bytesHeldAfter([&] {
        auto doc = std::make_unique<pugi::xml_document>();
        if (!doc->load_file(input.c_str())) std::abort();
        for (auto& node : doc->select_nodes("//*")) (void)node, ++elements;
        return doc;
    });

    std::printf("file: %.1f MB, %zu elements, median of %d alternating runs\n", size / 1e6, elements, kRuns);
    std::printf("TarnXml102 ReadDoc+SaveDoc:                    %7.1f ms\n", median(tarnTimes) * 1e3);
    std::printf("pugixml load_file+save_file+fsync+rename:      %7.1f ms\n", median(pugiTimes) * 1e3);
    std::printf("ratio TarnXml102 / pugixml (median of runs):   %7.2f\n", median(ratios));
    std::printf("memory held by the read document, TarnXml102:  %7.1f MB = %.2f x file\n", tarnBytes / 1e6,
                static_cast<double>(tarnBytes) / size);
    std::printf("memory held by the read document, pugixml:     %7.1f MB = %.2f x file\n", pugiBytes / 1e6,
                static_cast<double>(pugiBytes) / size);
    std::filesystem::remove_all(folder);
    return 0;
}
