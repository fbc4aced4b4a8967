// A CUE sheet of an audio CD image: the bytes are the sheet, beside a small BIN file. The check
// of the files it names, libcdio's reading of it, the serial, the MusicBrainz ID and the tracks'
// entries must cope with anything.

#include "acquisition/AudioTracks.h"
#include "catalogue/ContentFile.h"
#include "platform/AudioCd.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        char name[] = "/tmp/tavrel-cue-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        std::ofstream(std::string(name) + "/a.bin", std::ios::binary)
            << std::string(2352 * 300, '\1');
        return std::string(name);
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)tavrel::CueSheetFiles(text);
    const std::string cue = dir + "/a.cue";
    std::ofstream(cue, std::ios::binary | std::ios::trunc) << text;
    try {
        auto cd = tavrel::ReadCdContents(cue);
        if (!cd)
            return 0;
        (void)tavrel::AudioCdSerial(*cd);
        (void)tavrel::MusicBrainzDiscId(*cd);
        std::string bytes;
        tavrel::ContentEntryWriter entries(bytes);
        tavrel::WalkCounters counters;
        tavrel::WriteAudioTracks(*cd, entries, counters, {});
        entries.End();
    } catch (const tavrel::Error&) {
    }
    return 0;
}
