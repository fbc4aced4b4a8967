/*
 * Writes an audio CD's tracks into a disc's content as small files, one per audio track, each
 * named by its number and carrying a line of performer, title, number and length. Data tracks and
 * excluded names are skipped. Each written track adds to the scanned bytes and file count and,
 * when hashing, counts as not hashed.
 */
#include "acquisition/AudioTracks.h"

#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"

#include <cstdio>

namespace tavrel {

namespace {
// The size of the small file Windows shows for every track.
constexpr std::int64_t kCdaBytes = 44;
constexpr std::string_view kSeparator = " \xC2\xB7 ";

// Control characters become spaces; ends are trimmed.
std::string Clean(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    // a is found, so a last non-space exists too: " ab " gives a=1, last=2, hence "ab".
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
} // namespace

std::string AudioTrackName(int number) {
    char name[16];
    // At least two digits: 7 gives "Track07.cda", 123 gives "Track123.cda".
    std::snprintf(name, sizeof name, "Track%02d.cda", number);
    return name;
}

std::string AudioTrackLine(const CdTrack& track) {
    const std::string performer = Clean(track.Performer), title = Clean(track.Title);
    std::string line;
    auto add = [&](const std::string& part) {
        if (part.empty())
            return;
        if (!line.empty())
            line += kSeparator;
        line += part;
    };
    // A dash joins performer and title only when both are there; otherwise whichever is non-empty,
    // and add drops an empty result.
    add(!performer.empty() && !title.empty() ? performer + " \xE2\x80\x93 " + title
                                             : performer + title);
    add("track " + std::to_string(track.Number));
    // Frames are 1/75 second; adding 37 rounds to the nearest second: 112 frames give 1, 113 give
    // 2.
    const std::int32_t seconds = (track.Frames + 37) / 75;
    char length[32];
    // From an hour on: 3725 seconds show as 1:02:05.
    if (seconds >= 3600)
        std::snprintf(length, sizeof length, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(length, sizeof length, "%d:%02d", seconds / 60, seconds % 60);
    add(length);
    return line;
}

void WriteAudioTracks(const CdContents& cd, ContentEntryWriter& out, WalkCounters& counters,
                      const WalkProgress& everyFile, const WalkOptions& options) {
    for (const CdTrack& t : cd.Tracks) {
        if (!t.Audio)
            continue;
        const std::string name = AudioTrackName(t.Number);
        if (!options.Exclude.empty() && IsExcluded(options.Exclude, name)) {
            ++counters.Excluded;
            continue;
        }
        out.File(name, kCdaBytes, 0, AudioTrackLine(t));
        if (walk::Hashing(options))
            options.Checksums->AddNotHashed();
        counters.BytesScanned += kCdaBytes;
        ++counters.FileCount;
        if (everyFile)
            everyFile(counters, "/");
    }
}

} // namespace tavrel
