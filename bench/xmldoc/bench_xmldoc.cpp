// Reads and saves a generated settings-like file of about 20 MB with
// TarnXml102 and, in the same run, with pugixml, and prints both times.
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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

double medianSeconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "tolvar-bench-xmldoc";
    std::filesystem::create_directories(folder);
    const std::string input = (folder / "input.xml").string();
    const std::string ours = (folder / "tarnxml.xml").string();
    const std::string theirs = (folder / "pugixml.xml").string();
    tolvar::writeAnsiText(input, generate(25000));
    const auto size = std::filesystem::file_size(input);

    constexpr int kRuns = 7;
    std::size_t elements = 0;
    const double tarn = medianSeconds(kRuns, [&] {
        tolvar::xml::TarnXmlDoc doc;
        doc.ReadDoc(input, tolvar::xml::ByFile);
        std::string path = ours;
        doc.SaveDoc(tolvar::xml::ByFile, path);
    });
    const double pugi = medianSeconds(kRuns, [&] {
        pugi::xml_document doc;
        if (!doc.load_file(input.c_str())) std::abort();
        if (!doc.save_file(theirs.c_str(), "", pugi::format_raw)) std::abort();
        elements = 0;
        for (auto& node : doc.select_nodes("//*")) (void)node, ++elements;
    });
    std::printf("file: %.1f MB, %zu elements, median of %d runs\n", size / 1e6, elements, kRuns);
    std::printf("TarnXml102 ReadDoc+SaveDoc: %7.1f ms\n", tarn * 1e3);
    std::printf("pugixml load_file+save_file: %7.1f ms\n", pugi * 1e3);
    std::printf("ratio TarnXml102 / pugixml:  %7.2f\n", tarn / pugi);
    std::filesystem::remove_all(folder);
    return 0;
}
