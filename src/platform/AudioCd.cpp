/*
 * Reads the track layout and CD-Text of an audio CD, from a block device or from a CUE, TOC or NRG
 * image, through libcdio. It also derives two disc identifiers from that layout. ReadCdContents
 * checks the path, opens it, validates track numbers and start sectors, and fills CdContents with
 * each track's length in frames. AudioCdSerial and MusicBrainzDiscId work only on that CdContents
 * and add the 150-frame lead-in to logical sectors. CD-Text passes through UndoDoubleUtf8, so
 * sheets written in UTF-8 come out encoded once.
 */
#include "platform/AudioCd.h"

#include "platform/Error.h"

#include <algorithm>
#include <cctype>
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <discid/discid.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace tavrel {

namespace {

constexpr std::int32_t kLeadIn = 150;       // frames before logical sector 0
constexpr std::int32_t kSessionGap = 11400; // between an audio session and a data one
// Sheets larger than this are refused before being read into memory.
constexpr std::size_t kMaxSheetBytes = 1 << 20;

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// libcdio writes its warnings to stderr unless told otherwise.
void QuietLog(cdio_log_level_t, const char*) {}

// Used as the unique_ptr deleter, so cdio_destroy runs on every early return.
struct CdioCloser {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};

// Whether the bytes are well-formed UTF-8.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes. 9 marks a byte that cannot start a
        // sequence: a stray continuation byte, 0xC0, 0xC1, or 0xF5 and above.
        const std::size_t extra = c < 0x80                ? 0
                                  : c >= 0xC2 && c < 0xE0 ? 1
                                  : c >= 0xE0 && c < 0xF0 ? 2
                                  : c >= 0xF0 && c < 0xF5 ? 3
                                                          : 9;
        // For ASCII, extra is 0 and the right side is size+1, which i never reaches. A trailing
        // "\xC3" with no follow-up gives 0+1 >= 1 and fails.
        if (extra == 9 || i + extra >= s.size() + (extra == 0))
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// libcdio reads CD-Text as ISO 8859-1, as discs carry it, and hands it over as UTF-8. A CUE sheet
// written in UTF-8 then comes out encoded twice: when every character is below U+0100 and their
// bytes make UTF-8, those bytes are the text.
std::string UndoDoubleUtf8(const std::string& s) {
    // Example: "é" encoded twice is C3 83 C2 A9. Decoding gives C3 A9, which is valid UTF-8, so
    // that is returned. A plain "é" (C3 A9) decodes to the lone byte E9, which is not valid UTF-8,
    // so it is kept as given.
    std::string bytes;
    bool high = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            bytes += s[i];
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
            // The low two bits of C2/C3 and the low six bits of the next byte rebuild one byte
            // from 0x80 to 0xFF.
            bytes +=
                static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
            high = true;
        } else {
            // Any other high byte cannot be a double-encoded Latin-1 character, so the input is
            // returned untouched.
            return s;
        }
    }
    // Pure ASCII leaves high false and returns the input as it is.
    return high && ValidUtf8(bytes) ? bytes : s;
}

std::string CdText(const cdtext_t* text, cdtext_field_t field, track_t track) {
    if (!text)
        return {};
    // A field missing from the CD-Text, or no CD-Text at all, gives an empty string.
    const char* s = cdtext_get_const(text, field, track);
    return s ? UndoDoubleUtf8(s) : std::string();
}

// Refuses a sheet naming anything but regular files beside or below it.
void CheckSheet(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error("Cannot read the image \"" + path + "\": it is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSheetBytes)
        throw Error("Cannot read the image \"" + path + "\": the sheet is larger than 1 MiB");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The folder keeps its trailing slash. A path without any slash gives rfind npos, plus 1 is 0,
    // so names resolve against the working directory.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (const std::string& name : CueSheetFiles(text.str())) {
        bool bad = name.empty() || name[0] == '/' || name.find('\0') != std::string::npos;
        // Splits the name at slashes and rejects any component that is exactly "..". For example,
        // "a/../b" fails at its second component, while "a..b" passes.
        for (std::size_t from = 0; !bad && from <= name.size();) {
            std::size_t slash = std::min(name.find('/', from), name.size());
            bad = name.compare(from, slash - from, "..") == 0 && slash - from == 2;
            from = slash + 1;
        }
        struct stat f {};
        // Only names that pass the checks on the text itself are looked up on disk.
        if (!bad)
            bad = ::stat((folder + name).c_str(), &f) != 0 || !S_ISREG(f.st_mode);
        if (bad)
            throw Error("Cannot read the image \"" + path + "\": the file \"" + name +
                        "\" it names is not a regular file beside it");
    }
}

} // namespace

bool CdContents::HasAudio() const {
    return std::any_of(Tracks.begin(), Tracks.end(), [](const CdTrack& t) { return t.Audio; });
}

bool CdContents::HasData() const {
    return std::any_of(Tracks.begin(), Tracks.end(), [](const CdTrack& t) { return !t.Audio; });
}

bool IsCdImageName(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder name. For example, "/mnt/x.d/disc" is not an
    // image, while "Album.CUE" is.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    const std::string ext = Lower(path.substr(dot + 1));
    return ext == "cue" || ext == "toc" || ext == "nrg";
}

std::vector<std::string> CueSheetFiles(const std::string& text) {
    std::vector<std::string> files;
    std::istringstream lines(text);
    std::string line;
    // For example, `FILE "Disc 1.bin" BINARY` gives "Disc 1.bin" and `datafile a.bin` gives
    // "a.bin". A keyword with nothing after it on its line is skipped.
    while (std::getline(lines, line)) {
        std::size_t i = line.find_first_not_of(" \t\r");
        if (i == std::string::npos)
            continue;
        std::size_t end = line.find_first_of(" \t\r", i);
        if (end == std::string::npos)
            continue;
        const std::string word = Lower(line.substr(i, end - i));
        if (word != "file" && word != "audiofile" && word != "datafile")
            continue;
        i = line.find_first_not_of(" \t", end);
        if (i == std::string::npos)
            continue;
        if (line[i] == '"') {
            // A quote that is never closed takes the rest of the line as the name.
            std::size_t close = line.find('"', i + 1);
            files.push_back(
                line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
        } else {
            std::size_t stop = line.find_first_of(" \t\r", i);
            files.push_back(
                line.substr(i, stop == std::string::npos ? std::string::npos : stop - i));
        }
    }
    return files;
}

std::optional<CdContents> ReadCdContents(const std::string& path) {
    static std::once_flag quiet;
    // The handler is installed once per process, before the first libcdio call.
    std::call_once(quiet, [] { cdio_log_set_handler(&QuietLog); });
    driver_id_t driver = DRIVER_DEVICE;
    if (IsCdImageName(path)) {
        const std::string ext = Lower(path.substr(path.rfind('.') + 1));
        driver = ext == "cue" ? DRIVER_BINCUE : ext == "toc" ? DRIVER_CDRDAO : DRIVER_NRG;
        // NRG images are not text sheets, so they are not scanned for file names. A bad CUE or TOC
        // sheet throws Error, whereas the other failures return nullopt.
        if (driver != DRIVER_NRG)
            CheckSheet(path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
    } else {
        struct stat st {};
        // Any other path must be a block device, such as an optical drive.
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return std::nullopt;
    }
    std::unique_ptr<CdIo_t, CdioCloser> cd(cdio_open(path.c_str(), driver));
    if (!cd)
        return std::nullopt;
    const track_t first = cdio_get_first_track_num(cd.get());
    const track_t count = cdio_get_num_tracks(cd.get());
    // The track numbers must lie from 1 to 99.
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first == 0 ||
        first + count - 1 > 99)
        return std::nullopt;
    CdContents out;
    const lsn_t leadOut = cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN || leadOut <= 0)
        return std::nullopt;
    out.LeadOutLsn = leadOut;
    const cdtext_t* text = cdio_get_cdtext(cd.get());
    out.Album = CdText(text, CDTEXT_FIELD_TITLE, 0);
    out.Performer = CdText(text, CDTEXT_FIELD_PERFORMER, 0);
    for (track_t t = first; t < first + count; ++t) {
        CdTrack track;
        track.Number = t;
        track.Audio = cdio_get_track_format(cd.get(), t) == TRACK_FORMAT_AUDIO;
        const lsn_t start = cdio_get_track_lsn(cd.get(), t);
        // Starts must lie before the lead-out and rise strictly, so every computed length below is
        // positive.
        if (start == CDIO_INVALID_LSN || start < 0 || start >= leadOut)
            return std::nullopt;
        if (!out.Tracks.empty() && start <= out.Tracks.back().StartLsn)
            return std::nullopt;
        track.StartLsn = start;
        track.Title = CdText(text, CDTEXT_FIELD_TITLE, t);
        track.Performer = CdText(text, CDTEXT_FIELD_PERFORMER, t);
        out.Tracks.push_back(std::move(track));
    }
    // Each track runs to the next start, and the last one runs to the lead-out. For example,
    // starts 0 and 15000 with lead-out 30000 give 15000 frames each.
    for (std::size_t i = 0; i < out.Tracks.size(); ++i) {
        const std::int32_t next =
            i + 1 < out.Tracks.size() ? out.Tracks[i + 1].StartLsn : out.LeadOutLsn;
        out.Tracks[i].Frames = next - out.Tracks[i].StartLsn;
    }
    return out;
}

// Each start plus 150 is split into minutes, seconds and frames, packed as (m<<16)|(s<<8)|f, and
// summed. For example, start 0 is frame 150, which is 0:02:00 and adds 0x200. An empty track list
// gives 0.
std::uint32_t AudioCdSerial(const CdContents& cd) {
    if (cd.Tracks.empty())
        return 0;
    std::uint32_t serial = 0;
    for (const CdTrack& t : cd.Tracks) {
        const auto frame = static_cast<std::uint32_t>(t.StartLsn + kLeadIn);
        const std::uint32_t m = frame / (60 * 75), s = frame / 75 % 60, f = frame % 75;
        serial += (m << 16) | (s << 8) | f;
    }
    // With one track at 0 and lead-out 30000, the result is 512 + 150%75 (that is, 0) +
    // (30150−150), which is 30512.
    if (cd.Tracks.size() < 3) {
        const auto start = static_cast<std::uint32_t>(cd.Tracks.front().StartLsn + kLeadIn);
        const auto end = static_cast<std::uint32_t>(cd.LeadOutLsn + kLeadIn);
        serial += start % 75 + (end - start);
    }
    return serial;
}

// Only the first run of consecutive audio tracks counts. For example, audio tracks 1–10 followed
// by a data track starting at 200000 give an audio lead-out of 188600, so offsets[0] is 188750. A
// disc without audio gives an empty id.
std::string MusicBrainzDiscId(const CdContents& cd) {
    // The audio tracks in a row; a data session after them ends the audio one 11400 frames
    // before it starts.
    auto firstAudio =
        std::find_if(cd.Tracks.begin(), cd.Tracks.end(), [](const CdTrack& t) { return t.Audio; });
    if (firstAudio == cd.Tracks.end())
        return {};
    auto end = std::find_if(firstAudio, cd.Tracks.end(), [](const CdTrack& t) { return !t.Audio; });
    const std::int32_t leadOut =
        end == cd.Tracks.end() ? cd.LeadOutLsn : end->StartLsn - kSessionGap;
    // Offsets are indexed by track number, which ReadCdContents keeps at 99 or below. Slot 0 holds
    // the lead-out.
    int offsets[100] = {};
    offsets[0] = leadOut + kLeadIn;
    for (auto t = firstAudio; t != end; ++t)
        offsets[t->Number] = t->StartLsn + kLeadIn;
    DiscId* disc = discid_new();
    if (!disc)
        return {};
    std::string id;
    // The id stays empty when discid_put rejects the layout.
    if (discid_put(disc, firstAudio->Number, (end - 1)->Number, offsets))
        id = discid_get_id(disc);
    discid_free(disc);
    return id;
}

} // namespace tavrel
