// tarnxml: copies or shows a file of the system's XML dialect.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/numbered_error.h"
#include "platform/program_version.h"
#include "xmldoc/TarnXmlDoc.h"
#include "xmldoc/tools/tree_printer.h"

namespace {

// The text shared by --help and every argument error.
constexpr const char* kUsage =
    "usage: tarnxml copy IN OUT    read IN and save the tree to OUT (code page 932)\n"
    "       tarnxml show FILE      print the tree of FILE\n"
    "       tarnxml --help | --version\n";

// Names the problem on one line, then the usage, and returns 2.
int usage(const std::string& problem) {
    std::cerr << "tarnxml: " << problem << '\n' << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tolvar::xml;
    // --help and --version are answered on standard output with exit 0, before any command is
    // checked.
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "tarnxml", kUsage, std::cout)) return 0;
    if (argc < 2) return usage("no command given");
    const std::string command = argv[1];
    try {
        TarnXmlDoc doc;
        if (command == "copy" && argc == 4) {
            std::string out = argv[3];
            // The library saves an empty name to the file it read: refuse it here.
            if (out.empty()) return usage("the output file name is empty");
            // The input is read only after the output name has passed, so a refused name reads
            // nothing.
            doc.ReadDoc(argv[2], ByFile);
            doc.SaveDoc(ByFile, out);
            return 0;
        }
        if (command == "show" && argc == 3) {
            doc.ReadDoc(argv[2], ByFile);
            printTree(std::cout, doc);
            // Flushing makes a failed write, as to /dev/full, show in the stream's state before
            // the exit status is chosen.
            std::cout.flush();
            if (!std::cout) {
                // errno carries the reason left by the failed write.
                std::cerr << "tarnxml: cannot write the tree to standard output (" << std::strerror(errno) << ")\n";
                return 1;
            }
            return 0;
        }
        // copy or show with the wrong count of files gets its own message; any other word is
        // reported as unknown.
        if (command == "copy" || command == "show") return usage("wrong number of files for " + command);
        return usage("unknown command \"" + command + "\"");
    } catch (const tolvar::NumberedError& e) {
        std::cerr << e.number() << ' ' << e.source() << ": " << e.description() << '\n';
        // The line is "number source: description", the form the tool tests match on, and the exit
        // status is 1.
        return 1;
    }
}
