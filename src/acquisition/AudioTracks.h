#pragma once

// The entries of an audio CD's tracks, as Windows shows them: one "TrackNN.cda" of 44 bytes per
// audio track, with the track's details line (CD-Text performer and title, length) as comment.

#include "acquisition/Scanner.h"
#include "platform/AudioCd.h"

#include <string>

namespace tavrel {

// "Track01.cda" for track 1.
std::string AudioTrackName(int number);
// The details line of a track: "Performer – Title · track N · M:SS" (the parts it has).
std::string AudioTrackLine(const CdTrack& track);
// Writes an entry for every audio track at the top of the tree.
void WriteAudioTracks(const CdContents& cd, ContentEntryWriter& out, WalkCounters& counters,
                      const WalkProgress& everyFile, const WalkOptions& options = {});

} // namespace tavrel
