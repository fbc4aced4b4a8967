#pragma once

// Audio CDs, in a drive or as a CUE/BIN, TOC (cdrdao) or NRG image, through libcdio: the table
// of contents, the CD-Text, the serial Windows reports for them and the MusicBrainz disc ID
// (libdiscid, computed from the table of contents without any network).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct CdTrack {
    int Number = 0;
    bool Audio = true;
    std::int32_t StartLsn = 0; // logical sector of its first frame (0 = 00:02:00)
    std::int32_t Frames = 0;   // up to the next track or the lead-out
    std::string Title;         // CD-Text, UTF-8
    std::string Performer;
};

struct CdContents {
    std::vector<CdTrack> Tracks; // in disc order
    std::int32_t LeadOutLsn = 0;
    std::string Album; // CD-Text of the disc
    std::string Performer;

    bool HasAudio() const;
    bool HasData() const;
};

// The label Windows shows for an audio CD.
inline constexpr const char* kAudioCdLabel = "Audio CD";

// True for a name libcdio reads as a disc image: .cue, .toc, .nrg (any letter case).
bool IsCdImageName(const std::string& path);

// The table of contents of the drive's disc (a block device) or of a CUE, TOC or NRG image.
// Nothing when it has no readable table of contents (an empty drive, a DVD, an ISO image).
// A CUE or TOC sheet is only handed to libcdio when every file it names is a regular file in
// its own folder or below (never an absolute path, "..", a device or a pipe); otherwise Error
// says why.
std::optional<CdContents> ReadCdContents(const std::string& path);

// The files a CUE sheet or cdrdao TOC file names (the FILE, AUDIOFILE and DATAFILE lines), in
// order; a quoted name keeps its blanks.
std::vector<std::string> CueSheetFiles(const std::string& text);

// The serial Windows reports for an audio CD: the sum over all tracks of their start address
// as minutes<<16 | seconds<<8 | frames (2-second lead-in included), plus, for a disc of fewer
// than 3 tracks, the frames part of the first track's address and the disc's length in frames.
std::uint32_t AudioCdSerial(const CdContents& cd);

// The MusicBrainz disc ID of the audio session (28 characters), or "" when it has no audio.
std::string MusicBrainzDiscId(const CdContents& cd);

} // namespace tavrel
