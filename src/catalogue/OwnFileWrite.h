#pragma once

// Writing a file the catalogue owns (a content, checksum or thumbnail file) when it is there
// already: a symbolic link in its place (into another catalogue, say) is never written through.

#include <string>
#include <string_view>

namespace tavrel {

// Replaces path with bytes atomically, as WriteFileAtomically does; a symbolic link at path is
// itself replaced by the new file (written under a temporary name beside it, then renamed over
// the link), so the file it pointed to keeps its bytes.
void WriteOwnFileAtomically(const std::string& path, std::string_view bytes);

} // namespace tavrel
