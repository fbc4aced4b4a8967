// tavrel-cli: the catalogue from the command line.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/CliSettings.h"

#include <iostream>

using namespace tavrel;

namespace {

void PrintHelp(std::ostream& os) {
    os << "Usage: tavrel-cli [--catalogue FILE] COMMAND [ARGS...]\n\n"
          "Tavrel keeps a catalogue of your CDs and DVDs. Without --catalogue, the commands act "
          "on\n"
          "the catalogue the desktop program opens.\n\nCommands:\n";
    for (const auto& [name, info] : cli::Commands()) {
        os << "  " << info.usage << "\n      " << info.summary << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string catalogue;
    std::size_t i = 0;
    try {
        for (; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--catalogue" || w == "-c") {
                if (i + 1 >= words.size())
                    throw cli::UsageError("option --catalogue needs a file name");
                catalogue = words[++i];
            } else if (w.rfind("--catalogue=", 0) == 0) {
                catalogue = w.substr(12);
            } else if (w == "--help" || w == "-h" || w == "help") {
                PrintHelp(std::cout);
                return 0;
            } else if (w == "--version") {
                std::cout << "tavrel-cli " << TAVREL_VERSION_MAJOR << "." << TAVREL_VERSION_MINOR
                          << "." << TAVREL_VERSION_PATCH << "\n";
                return 0;
            } else if (w.size() > 1 && w[0] == '-') {
                throw cli::UsageError("unknown option " + w);
            } else {
                break;
            }
        }
        if (i >= words.size()) {
            PrintHelp(std::cerr);
            return 2;
        }
        auto it = cli::Commands().find(words[i]);
        if (it == cli::Commands().end())
            throw cli::UsageError("unknown command \"" + words[i] + "\" (see tavrel-cli --help)");
        if (catalogue.empty())
            catalogue = cli::DefaultCataloguePath();
        cli::Context ctx{catalogue, std::vector<std::string>(words.begin() + i + 1, words.end()),
                         std::cout, std::cerr};
        try {
            return it->second.run(ctx);
        } catch (const cli::UsageError& e) {
            std::cerr << "tavrel-cli: " << e.what() << "\nusage: tavrel-cli " << it->second.usage
                      << "\n";
            return 2;
        }
    } catch (const cli::UsageError& e) {
        std::cerr << "tavrel-cli: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tavrel-cli: " << e.what() << "\n";
        return 1;
    }
}
