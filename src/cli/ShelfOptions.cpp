/*
 * Parses the duplicate-finding options and supplies the formatting helpers shared by the shelf and
 * statistics commands. These helpers are byte sizes in binary units, a "[index] name" disc label,
 * and the discs a scan skipped, given either as a JSON array or as lines on the error stream.
 */
#include "cli/ShelfOptions.h"

#include "catalogue/Base.h"

#include <cstdio>
#include <ostream>

namespace tavrel::cli {

void ReadDuplicateOptions(const Args& args, DuplicateOptions& options) {
    // Without --key, options.Key keeps whatever value the caller set.
    if (auto key = args.Value("key")) {
        if (*key == "name-size")
            options.Key = DuplicateKey::NameSize;
        else if (*key == "size-time")
            options.Key = DuplicateKey::SizeTime;
        else if (*key == "content")
            options.Key = DuplicateKey::Content;
        else
            throw UsageError("--key is name-size, size-time or content, not \"" + *key + "\"");
    }
    if (auto text = args.Value("min-size")) {
        std::string digits = *text;
        int shift = 0;
        // Only one trailing k, m or g (either case) is taken as a binary unit. Any other last
        // character is left for ParseInteger to judge.
        if (!digits.empty()) {
            switch (digits.back()) {
            case 'k':
            case 'K':
                shift = 10;
                break;
            case 'm':
            case 'M':
                shift = 20;
                break;
            case 'g':
            case 'G':
                shift = 30;
                break;
            default:
                break;
            }
            if (shift != 0)
                digits.pop_back();
        }
        const std::int64_t n = ParseInteger(digits, "--min-size");
        // Comparing with INT64_MAX shifted right keeps n << shift from overflowing. With "g", n
        // can be at most INT64_MAX >> 30. For example, "4k" gives 4 << 10 = 4096.
        if (n < 0 || n > (INT64_MAX >> shift))
            throw UsageError("--min-size is a number of bytes from 0, with k, m or g for "
                             "binary units");
        options.MinSize = n << shift;
    }
}

std::string HumanBytes(std::int64_t bytes) {
    static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes);
    int unit = 0;
    // The value is divided by 1024 until it falls below 1024, stopping at EiB. For example, 1536
    // gives "1.50 KiB". A negative count stays at unit 0.
    while (v >= 1024.0 && unit < 6) {
        v /= 1024.0;
        ++unit;
    }
    char buf[48];
    // Whole counts below 1024 print the exact integer rather than a rounded double.
    if (unit == 0)
        std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[unit]);
    return buf;
}

std::string DiscLabel(const TCDCBase& base, int index) {
    std::string label = "[";
    // For example, disc 3 gives "[3] " followed by its name, escaped for the terminal.
    label.append(std::to_string(index)).append("] ").append(DisplayText(base.Disc(index).Name));
    return label;
}

Json SkippedJson(const std::vector<SkippedDisc>& skipped) {
    Json out = Json::array();
    for (const SkippedDisc& s : skipped)
        out.push_back({{"DiscIndex", s.Index}, {"Disc", Text(s.Name)}, {"Reason", Text(s.Reason)}});
    return out;
}

// Writes one line for each skipped disc, escaped for the terminal. Nothing is written when the
// list is empty.
void NoteSkipped(std::ostream& err, const std::vector<SkippedDisc>& skipped) {
    for (const SkippedDisc& s : skipped)
        err << "skipped disc " << s.Index << " (" << DisplayText(s.Name)
            << "): " << DisplayText(s.Reason) << "\n";
}

} // namespace tavrel::cli
