#pragma once
// The media type list being edited in the "Media Types" dialog, and how an edited list goes back
// into the catalogue. Discs store the position of their media type, so every entry of the edited
// list remembers the position it came from: renamed entries keep it, new ones have none. A
// position only goes away when no disc uses it, and discs whose position moves are renumbered.

#include "catalogue/Base.h"

#include <string>
#include <vector>

namespace tavrel {

struct MediaTypeEntry {
    std::string Text;
    int Origin = -1; // position in the catalogue's list when editing began; -1 for a new entry
};

// The catalogue's list as entries that remember their positions.
std::vector<MediaTypeEntry> MediaTypeEntries(const TCDCBase& base);

// The discs (in catalogue order) whose media type is the entry at position origin.
std::vector<const TCDCDisc*> DiscsUsingMediaType(const TCDCBase& base, int origin);

// Makes the edited list the catalogue's: discs whose entry moved get its new position and their
// content file header rewritten, then the catalogue file is saved. A disc whose entry is not in
// the list keeps its value (only possible for values that were out of range already). Raises
// Error when an entry that discs use was removed (nothing changes then), and, after everything
// else is done, when content file headers could not be rewritten (naming the discs).
void ApplyMediaTypes(TCDCBase& base, const std::vector<MediaTypeEntry>& entries);

} // namespace tavrel
