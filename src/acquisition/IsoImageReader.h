#pragma once

// Reading an ISO 9660 image: the names it is read with.

#include "acquisition/SevenZipHeader.h"

namespace tavrel::walk {

// True when the image read through readAt has a Joliet volume descriptor: its names are then read
// from there, as a system that prefers Joliet shows them. Without one, Rock Ridge names are read
// where the image has them, as a Linux mount shows them; plain ISO 9660 names only when neither.
bool IsoHasJoliet(const ArchiveReadAt& readAt);

} // namespace tavrel::walk
