/*
 * Supplies the shared pieces of the command line tool: a name-keyed command registry filled by
 * Registrar objects, an argument splitter that separates declared --options from positional words,
 * and helpers that open the catalogue with lock options taken from the Context. ParseInteger and
 * ParseDiscIndex turn text into numbers, raising UsageError for malformed text and Error for a
 * disc index out of range. Args knows only the option names passed to it, so each caller lists the
 * value and flag options it accepts.
 */
#include "cli/Cli.h"

#include "catalogue/Base.h"
#include "cli/Output.h"
#include "localisation/Encoding.h"

#include <charconv>
#include <ostream>

namespace tavrel::cli {

namespace {
// A function-local static lets Registrar objects in other translation units register during static
// initialisation without depending on initialisation order.
std::map<std::string, CommandInfo>& Registry() {
    static std::map<std::string, CommandInfo> commands;
    return commands;
}
} // namespace

Registrar::Registrar(std::string name, std::string usage, std::string summary, CommandFn run) {
    // name is copied for the key because it is moved into CommandInfo in the same call, whose
    // argument evaluation order is unspecified.
    std::string key = name;
    // emplace leaves an existing entry untouched, so a second command with the same name is
    // ignored.
    Registry().emplace(
        key, CommandInfo{std::move(name), std::move(usage), std::move(summary), std::move(run)});
}

const std::map<std::string, CommandInfo>& Commands() {
    return Registry();
}

Args::Args(std::vector<std::string> words, std::vector<std::string> valueOptions,
           std::vector<std::string> flagOptions) {
    auto isIn = [](const std::vector<std::string>& v, const std::string& s) {
        for (const auto& x : v)
            if (x == s)
                return true;
        return false;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A bare -- ends option parsing; every later word, even one starting with --, is
        // positional.
        if (!optionsEnded && w == "--") {
            optionsEnded = true;
            continue;
        }
        // Only words longer than two characters that start with -- are options; single-dash words
        // such as -x stay positional.
        if (!optionsEnded && w.size() > 2 && w.compare(0, 2, "--") == 0) {
            std::string name = w.substr(2);
            std::optional<std::string> inlineValue;
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            if (isIn(valueOptions, name)) {
                if (inlineValue) {
                    values_[name] = *inlineValue;
                } else {
                    if (i + 1 >= words.size())
                        throw UsageError("option --" + name + " needs a value");
                    // The next word is taken as the value even when it starts with --.
                    values_[name] = words[++i];
                }
                // Value keeps the last occurrence while allValues_ records each one: --tag a
                // --tag=b gives Value b and Values {a, b}.
                allValues_[name].push_back(values_[name]);
            } else if (isIn(flagOptions, name) && !inlineValue) {
                flags_[name] = true;
            } else {
                throw UsageError("unknown option --" + name);
            }
            continue;
        }
        positional_.push_back(w);
    }
}

bool Args::Flag(const std::string& name) const {
    return flags_.count(name) != 0;
}

std::optional<std::string> Args::Value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> Args::Values(const std::string& name) const {
    auto it = allValues_.find(name);
    return it == allValues_.end() ? std::vector<std::string>() : it->second;
}

const std::string& Args::Need(std::size_t i, const char* what) const {
    if (i >= positional_.size())
        throw UsageError(std::string("missing ") + what);
    return positional_[i];
}

void Args::MaxPositional(std::size_t n) const {
    if (positional_.size() > n)
        throw UsageError("unexpected argument \"" + positional_[n] + "\"");
}

std::unique_ptr<TCDCBase> OpenCatalogue(const Context& ctx) {
    auto base = TCDCBase::Create(ctx.cataloguePath);
    UseLockOptions(*base, ctx);
    return base;
}

void UseLockOptions(TCDCBase& base, const Context& ctx) {
    base.LockOptions.WaitSeconds = ctx.waitSeconds;
    // The callbacks keep a pointer to ctx.err, so that stream must outlive the base they are
    // installed on.
    std::ostream* err = &ctx.err;
    base.LockOptions.Waiting = [err](bool waiting) {
        if (waiting)
            *err << "tavrel-cli: waiting for another program to finish changing the catalogue\n"
                 << std::flush;
    };
    base.LockOptions.Warn = [err](const std::string& text) {
        *err << "tavrel-cli: warning: " << DisplayText(text) << "\n" << std::flush;
    };
}

std::int64_t ParseInteger(const std::string& text, const char* what) {
    std::int64_t v = 0;
    // from_chars rejects leading spaces and a plus sign and reports out-of-range values; the
    // end-pointer test rejects trailing text, so 12a fails.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty())
        throw UsageError(std::string(what) + ": \"" + text + "\" is not a whole number");
    return v;
}

int ParseDiscIndex(const std::string& text, const TCDCBase& base) {
    std::int64_t i = ParseInteger(text, "disc index");
    // Indexes run from 0 to Count() - 1: with three discs, 3 is refused with an Error rather than
    // a UsageError.
    if (i < 0 || i >= base.Count())
        throw Error("there is no disc with the index " + text + " (the catalogue has " +
                    std::to_string(base.Count()) + " discs)");
    return static_cast<int>(i);
}

std::string DisplayText(std::string_view bytes) {
    std::string out;
    AppendDisplayText(out, bytes);
    return out;
}

} // namespace tavrel::cli
