// tarnxml: copies or shows a file of the system's XML dialect.
#include <cstring>
#include <iostream>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"
#include "xmldoc/tool/TreePrinter.h"

namespace {

// Prints usage to standard error and returns 2, the exit status for wrong arguments.
int usage() {
    std::cerr << "usage: tarnxml copy IN OUT    read IN and save the tree to OUT\n"
                 "       tarnxml show FILE      print the tree of FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace TarnXml;
    // Running with no command gives usage.
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        TarnXmlDoc doc;
        // argc counts the program name, so copy needs exactly two files and show needs exactly
        // one.
        if (command == "copy" && argc == 4) {
            doc.ReadDoc(argv[2], ByFile);
            std::string out = argv[3];
            doc.SaveDoc(ByFile, out);
            return 0;
        }
        if (command == "show" && argc == 3) {
            doc.ReadDoc(argv[2], ByFile);
            std::cout << describeTree(doc);
            return 0;
        }
        // Any other command or count of files ends here with usage.
        return usage();
    } catch (const tolvar::NumberedError& e) {
        // A library failure prints its number, source and description, then exits with 1.
        std::cerr << e.number() << ' ' << e.source() << ": " << e.description() << '\n';
        return 1;
    }
}
