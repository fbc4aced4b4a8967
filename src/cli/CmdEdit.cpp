// tavrel-cli edit DISC [fields...]: change a disc's description and rewrite its header, as the
// disc editor's Apply does (the catalogue file is not written).

#include "catalogue/Base.h"
#include "catalogue/Logo.h"
#include "cli/Cli.h"
#include "platform/Files.h"

#include <cstdio>
#include <optional>
#include <ostream>

namespace tavrel::cli {
namespace {

// Accepts up to 4, 2 and 2 digits separated by dashes and returns DaysFromCivil of them. Text
// after the day fills tail, sscanf then returns 4, and the value is refused.
double ParseDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 ||
        d < 1 || d > 31 || y < 1 || y > 9999)
        throw UsageError("\"" + text + "\" is not a date of the form YYYY-MM-DD");
    return DaysFromCivil(y, m, d);
}

// Narrows ParseInteger's 64-bit result to 32 bits, refusing values outside that range with the
// option's name.
std::int32_t ParseInt32(const std::string& text, const char* what) {
    std::int64_t v = ParseInteger(text, what);
    if (v < INT32_MIN || v > INT32_MAX)
        throw UsageError(std::string(what) + ": " + text + " is out of range");
    return static_cast<std::int32_t>(v);
}

// Runs the edit verb. Option conflicts and the logo file are checked before UpdateDisc. The
// callback then sets only the fields that were given, and every other field keeps its value.
int RunEdit(Context& ctx) {
    Args args(ctx.words,
              {"name", "author", "description", "holder", "return-date", "subcategory", "category",
               "media-type", "logo"},
              {"no-logo"});
    args.MaxPositional(1);
    // Refused before the catalogue is opened, since a logo cannot be both set and removed.
    if (args.Value("logo") && args.Flag("no-logo"))
        throw UsageError("--logo and --no-logo exclude each other");
    auto base = OpenCatalogue(ctx);
    const TCDCDisc& chosen = base->Disc(ParseDiscIndex(args.Need(0, "disc index"), *base));
    // A logo file is read before the lock is taken.
    std::optional<std::string> logo;
    if (auto v = args.Value("logo")) {
        logo = ReadWholeFile(*v);
        CheckJpeg(*logo);
    }
    // Under the catalogue's lock; the disc's content is loaded first, so that its logo is kept.
    auto changed = base->UpdateDisc(chosen, [&](TCDCDisc& disc) {
        if (auto v = args.Value("name"))
            disc.Name = *v;
        if (auto v = args.Value("author"))
            disc.Author = *v;
        if (auto v = args.Value("description"))
            disc.Description = *v;
        if (auto v = args.Value("holder"))
            disc.Holder = *v;
        if (auto v = args.Value("return-date"))
            disc.ReturnDate = (*v == "none") ? NoReturnDate() : ParseDate(*v);
        if (auto v = args.Value("subcategory"))
            disc.SubCategory = *v;
        // The check of the range 0 to 9 runs inside the update callback, not before it.
        if (auto v = args.Value("category")) {
            std::int64_t c = ParseInteger(*v, "category");
            if (c < 0 || c > 9)
                throw UsageError("category: " + *v + " is not one of the ten categories (0 to 9)");
            disc.SetCategory(static_cast<std::uint32_t>(c));
        }
        if (auto v = args.Value("media-type"))
            disc.MediaTypeIndex = ParseInt32(*v, "media type");
        // The logo bytes read and checked before the lock are moved into the disc here.
        if (logo)
            disc.Logo = std::move(*logo);
        // --no-logo clears the logo. The check above rules out --logo being given with it.
        if (args.Flag("no-logo"))
            disc.Logo.clear();
    });
    // Prints the index of the disc that UpdateDisc returns.
    ctx.out << "Disc " << changed->Index << " updated\n";
    return 0;
}

REGISTER_COMMAND("edit",
                 "edit DISC [--name T] [--author T] [--description T] [--holder T] "
                 "[--return-date YYYY-MM-DD|none] [--subcategory T] [--category N] "
                 "[--media-type N] [--logo FILE|--no-logo]",
                 "Change a disc's description and rewrite the header of its content file.",
                 RunEdit);

} // namespace
} // namespace tavrel::cli
