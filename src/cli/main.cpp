// tavrel-cli: the catalogue from the command line.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/CliSettings.h"
#include "platform/Interrupt.h"

#include <iostream>

using namespace tavrel;

namespace {

void PrintHelp(std::ostream& os) {
    os << "Usage: tavrel-cli [--catalogue FILE] [--wait SECONDS] COMMAND [ARGS...]\n\n"
          "Tavrel keeps a catalogue of your CDs and DVDs. Without --catalogue, the commands act "
          "on\n"
          "the catalogue the desktop program opens. A command that changes the catalogue waits "
          "while\n"
          "another program changes it, at most --wait seconds (600 without it), then gives up.\n"
          "\nCommands:\n";
    // One usage line and one summary line for each command, in the order Commands() yields them.
    for (const auto& [name, info] : cli::Commands()) {
        os << "  " << info.usage << "\n      " << info.summary << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    // An import or a scan stopped by Ctrl+C or a service manager takes back what it wrote.
    CatchInterrupts();
    // The program name is dropped. i indexes the remaining words and outlives the loop as the
    // position of the command word.
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string catalogue;
    double waitSeconds = 600;
    std::size_t i = 0;
    try {
        // Global options count only before the command word; the first word that is not one ends
        // the loop, and every word after it belongs to the command.
        for (; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--catalogue" || w == "-c") {
                if (i + 1 >= words.size())
                    throw cli::UsageError("option --catalogue needs a file name");
                catalogue = words[++i];
            } else if (w.rfind("--catalogue=", 0) == 0) {
                // 12 is the length of "--catalogue=", so "--catalogue=x.cdb" gives "x.cdb".
                catalogue = w.substr(12);
            } else if (w == "--wait" || w.rfind("--wait=", 0) == 0) {
                std::string value;
                if (w == "--wait") {
                    if (i + 1 >= words.size())
                        throw cli::UsageError("option --wait needs a number of seconds");
                    value = words[++i];
                } else {
                    // 7 is the length of "--wait=".
                    value = w.substr(7);
                }
                // The wait must be a whole number of seconds and is kept as a double; --wait=0 is
                // accepted.
                std::int64_t seconds = cli::ParseInteger(value, "--wait");
                if (seconds < 0)
                    throw cli::UsageError("--wait: the seconds cannot be negative");
                waitSeconds = static_cast<double>(seconds);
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
        // If no command follows the options, the help goes to standard error with exit status 2.
        if (i >= words.size()) {
            PrintHelp(std::cerr);
            return 2;
        }
        auto it = cli::Commands().find(words[i]);
        if (it == cli::Commands().end())
            throw cli::UsageError("unknown command \"" + words[i] + "\" (see tavrel-cli --help)");
        // The default catalogue path is looked up only once a known command has been found.
        if (catalogue.empty())
            catalogue = cli::DefaultCataloguePath();
        cli::Context ctx{catalogue, std::vector<std::string>(words.begin() + i + 1, words.end()),
                         std::cout, std::cerr, waitSeconds};
        // A usage error raised by the command also prints that command's usage line. Exit status 2
        // marks wrong usage and 1 any other failure.
        try {
            return it->second.run(ctx);
        } catch (const cli::UsageError& e) {
            std::cerr << "tavrel-cli: " << cli::DisplayText(e.what()) << "\nusage: tavrel-cli "
                      << it->second.usage << "\n";
            return 2;
        }
    } catch (const cli::UsageError& e) {
        // Errors name files, discs and words given: escaped as every row is.
        std::cerr << "tavrel-cli: " << cli::DisplayText(e.what()) << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tavrel-cli: " << cli::DisplayText(e.what()) << "\n";
        return 1;
    }
}
