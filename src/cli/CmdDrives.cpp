// tavrel-cli drives [--json]: the drive letters and what each holds.

#include "acquisition/DriveInfo.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "platform/DriveTable.h"
#include "platform/Paths.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace tavrel::cli {
namespace {

// One drive's probed facts, ready for printing. entry points into the DriveTable, so the table
// must outlive the line.
struct DriveLine {
    const DriveEntry* entry;
    std::string fileSystem;
    std::string label;
    std::string serialText;
    std::uint32_t serial = 0;
    std::uint64_t size = 0;
};

// Asks for free space first, and asks for volume information only when that answered. The fields
// are filled only when both answered; otherwise the line keeps the no-serial text, an empty file
// system and label, and size 0.
DriveLine Probe(const DriveTable& table, const DriveEntry& e) {
    DriveLine line{&e, "", "", kNoVolumeSerialText, 0, 0};
    const auto space = table.GetDiskFreeSpaceEx(e.letter);
    const auto volume = space ? table.GetVolumeInformation(e.letter) : std::nullopt;
    if (space && volume) {
        line.fileSystem = volume->fileSystem;
        line.label = volume->label;
        line.serial = volume->serial;
        line.serialText = tavrel::SerialText(volume->serial);
        line.size = space->totalBytes;
    }
    return line;
}

// Runs the drives verb. It builds the drive table with the virtual drives read from the settings
// file. It then prints every entry, either as one JSON array or as one fixed-column line per
// drive.
int RunDrives(Context& ctx) {
    Args args(ctx.words, {}, {"json"});
    args.MaxPositional(0);
    DriveTableConfig config;
    config.virtualDrives = ReadVirtualDrives(SettingsFilePath());
    const DriveTable table = DriveTable::Build(config);
    if (args.Flag("json")) {
        Json all = Json::array();
        for (const auto& e : table.Entries()) {
            const DriveLine d = Probe(table, e);
            Json j;
            j["Letter"] = std::string(1, e.letter);
            // The kind is written as its numeric value, not as a name.
            j["Kind"] = static_cast<unsigned>(e.kind);
            j["Root"] = Text(e.root);
            j["FileSystem"] = Text(d.fileSystem);
            j["Label"] = Text(d.label);
            j["SerialText"] = d.serialText;
            j["Serial"] = d.serial;
            j["Size"] = d.size;
            all.push_back(std::move(j));
        }
        ctx.out << all.dump(2) << "\n";
        return 0;
    }
    for (const auto& e : table.Entries()) {
        const DriveLine d = Probe(table, e);
        char head[96];
        // Fixed columns: the letter, the kind number, the serial text right-aligned in 9
        // characters and the total size in 16. snprintf truncates the head at 96 bytes.
        std::snprintf(head, sizeof head, "%c: %u %9s %16" PRIu64 "  ", e.letter,
                      static_cast<unsigned>(e.kind), d.serialText.c_str(), d.size);
        // An empty file system prints as "-", so the columns stay aligned.
        ctx.out << head << (d.fileSystem.empty() ? "-" : DisplayText(d.fileSystem)) << "  \""
                << DisplayText(d.label) << "\"  " << DisplayText(e.root) << "\n";
    }
    return 0;
}

REGISTER_COMMAND("drives", "drives [--json]",
                 "List the drive letters: kind, serial, size, file system, label and root.",
                 RunDrives);

} // namespace
} // namespace tavrel::cli
