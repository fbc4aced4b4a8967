/*
 * Writes a synthetic catalogue into a folder. One Rng seeded with randomStart picks every name,
 * size, time and folder shape, so equal options give equal content. Each disc's content file is
 * written through the content-entry writer, and the catalogue is saved at the end.
 */
#include "catalogue/Generator.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <array>
#include <cmath>

namespace tavrel {

namespace {

class Rng {
public:
    // The state is derived only from start, so equal starts give equal sequences.
    explicit Rng(std::uint64_t start)
        : s_(start * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t Next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Takes the full 64 bits modulo n; n must not be 0.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    // Keeps the top 53 bits and scales them into [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t s_;
};

constexpr std::array kWords = {
    "music",   "photo",  "backup", "project", "report", "setup",   "install", "video",
    "holiday", "track",  "album",  "data",    "game",   "level",   "texture", "sound",
    "docs",    "manual", "notes",  "draft",   "final",  "invoice", "letter",  "archive",
    "source",  "build",  "test",   "image",   "scan",   "movie",   "episode", "chapter",
    "live",    "remix",  "demo",   "patch",   "update", "driver",  "config",  "readme"};
constexpr std::array kExtensions = {".mp3", ".jpg", ".txt", ".doc", ".pdf", ".avi", ".zip",
                                    ".exe", ".dll", ".htm", ".png", ".wav", ".cab", ".ini",
                                    ".dat", ".iso", ".mpg", ".ogg", ".c",   ".h"};
constexpr std::array kFolders = {"Music",   "Photos", "Setup",  "Docs",   "Video", "Data", "Games",
                                 "Drivers", "Source", "Backup", "Extras", "Bonus", "CD1",  "CD2"};

std::string FileName(Rng& rng) {
    if (rng.Below(200) == 0)
        return rng.Below(2) ? "README" : "readme.txt";
    std::string name = kWords[rng.Below(kWords.size())];
    if (rng.Below(3) == 0) {
        name += rng.Below(2) ? "_" : " ";
        name += kWords[rng.Below(kWords.size())];
    }
    if (rng.Below(2) == 0)
        name += std::to_string(rng.Below(100));
    // Every word is lower case, so this capitalises the first letter of one name in eight.
    if (rng.Below(8) == 0)
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    name += kExtensions[rng.Below(kExtensions.size())];
    return name;
}

std::string FolderName(Rng& rng) {
    std::string name = kFolders[rng.Below(kFolders.size())];
    if (rng.Below(2) == 0)
        name += " " + std::to_string(rng.Below(50));
    return name;
}

std::int64_t FileSize(Rng& rng) {
    // Log-uniform from 1 byte to about 4 GB, with a few empty files.
    if (rng.Below(50) == 0)
        return 0;
    // The cast truncates, so the smallest non-empty size is exp(0) = 1.
    return static_cast<std::int64_t>(std::exp(rng.Unit() * 22.2));
}

std::uint32_t Time(Rng& rng) {
    // Days stop at 28 so that every month accepts them, and seconds are even because the packed
    // form stores them halved.
    DosDateTime t{1995 + static_cast<int>(rng.Below(30)), 1 + static_cast<int>(rng.Below(12)),
                  1 + static_cast<int>(rng.Below(28)),    static_cast<int>(rng.Below(24)),
                  static_cast<int>(rng.Below(60)),        2 * static_cast<int>(rng.Below(30))};
    return PackDosDateTime(t);
}

} // namespace

void GenerateCatalogue(const std::string& folderIn, const GeneratorOptions& options) {
    std::string folder = folderIn;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    MakeFolders(folder);
    TCDCBase base(folder + "base.cdb");
    Rng rng(options.randomStart);
    for (int d = 0; d < options.discs; ++d) {
        // Disc numbers start at 1, while Index is the 0-based position in Discs.
        auto disc = std::make_shared<TCDCDisc>(d + 1, &base);
        disc->Name = "Disc " + std::to_string(d + 1) + " " + kWords[rng.Below(kWords.size())];
        disc->VolumeLabel = "VOL_" + std::to_string(d + 1);
        disc->Author = rng.Below(3) == 0 ? "Ann" : "";
        disc->Description = "Generated disc " + std::to_string(d + 1);
        disc->Category = static_cast<std::uint32_t>(rng.Below(10));
        disc->VolumeSerial = static_cast<std::uint32_t>(rng.Next());
        disc->Created = Time(rng);
        disc->Size = 700LL << 20;
        // Runs after Number and VolumeSerial are set, since the check value depends on both.
        disc->UpdateCheckValue();

        std::string bytes;
        FieldWriter w(bytes);
        // The header is taken here, so every field it holds must be set above.
        WriteContentPrologue(w, disc->Header());
        ContentEntryWriter entries(bytes);
        std::vector<int> leftInFolder;
        for (std::int64_t e = 0; e < options.entriesPerDisc; ++e) {
            // leftInFolder holds the entries each open folder may still take. A folder whose
            // budget is spent is closed before the next entry, and a new folder counts against its
            // parent's budget. Each new folder takes 2 to 41 entries, and nesting stops at seven
            // levels.
            while (!leftInFolder.empty() && leftInFolder.back() <= 0) {
                entries.EndFolder();
                leftInFolder.pop_back();
            }
            if (!leftInFolder.empty())
                --leftInFolder.back();
            if (entries.Depth() < 7 && rng.Below(12) == 0) {
                entries.BeginFolder(FolderName(rng), Time(rng));
                leftInFolder.push_back(static_cast<int>(2 + rng.Below(40)));
            } else {
                entries.File(FileName(rng), FileSize(rng), Time(rng));
            }
        }
        entries.End();
        WriteContentFile(disc->ContentFile(), bytes, false);
        base.Discs.push_back(disc);
        disc->Index = d;
    }
    // Written once, after every disc's content file exists.
    base.SaveReplacing();
}

} // namespace tavrel
