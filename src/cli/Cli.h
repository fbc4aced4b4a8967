#pragma once

// The command-line front end: one verb a file, each registering itself with REGISTER_COMMAND.
// Uses only the core.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {
class TCDCBase;
}

namespace tavrel::cli {

// Wrong usage: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words of one command, split into options and positional arguments. Options are declared
// by the command before it reads them; anything undeclared is a usage error.
class Args {
public:
    Args(std::vector<std::string> words, std::vector<std::string> valueOptions,
         std::vector<std::string> flagOptions);

    bool Flag(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of an option that may be given more than once, in order.
    std::vector<std::string> Values(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }
    // The positional argument at i, or a usage error naming what is missing.
    const std::string& Need(std::size_t i, const char* what) const;
    void MaxPositional(std::size_t n) const;

private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::vector<std::string>> allValues_;
    std::map<std::string, bool> flags_;
    std::vector<std::string> positional_;
};

struct Context {
    std::string cataloguePath;      // --catalogue, or the one the desktop program would open
    std::vector<std::string> words; // the command's own words, after its name
    std::ostream& out;
    std::ostream& err;
    double waitSeconds = 600; // --wait: how long a change waits for another writer's lock
};

using CommandFn = std::function<int(Context&)>;

struct CommandInfo {
    std::string name;
    std::string usage;
    std::string summary;
    CommandFn run;
};

struct Registrar {
    Registrar(std::string name, std::string usage, std::string summary, CommandFn run);
};

const std::map<std::string, CommandInfo>& Commands();

#define TAVREL_CLI_CONCAT2(a, b) a##b
#define TAVREL_CLI_CONCAT(a, b) TAVREL_CLI_CONCAT2(a, b)
#define REGISTER_COMMAND(name, usage, summary, fn)                                                 \
    static ::tavrel::cli::Registrar TAVREL_CLI_CONCAT(registrar_, __LINE__)(name, usage, summary,  \
                                                                            fn)

// Opens the catalogue named by the context (reads base.cdb and every disc's header), with the
// lock options of UseLockOptions.
std::unique_ptr<TCDCBase> OpenCatalogue(const Context& ctx);
// A change of base waits for another writer as --wait says, and says so on standard error.
void UseLockOptions(TCDCBase& base, const Context& ctx);

// Parses a whole decimal number, or raises a usage error naming the option.
std::int64_t ParseInteger(const std::string& text, const char* what);
// The disc index argument, checked against the catalogue.
int ParseDiscIndex(const std::string& text, const TCDCBase& base);

// Shows catalogue bytes as text for a terminal: valid UTF-8 as it is, anything else decoded as
// Windows-1252, control characters escaped (AppendDisplayText in Output.h).
std::string DisplayText(std::string_view bytes);

} // namespace tavrel::cli
