#pragma once

// Searching content files without loading them (the command line's search).
//
// The same rules as SearchDiscContent, applied while the bytes of a content file are read: no
// tree is built. Folder sizes are only known at a folder's end, so the hits inside a folder stay
// provisional until then: a folder too small drops them, a folder that is itself a hit replaces
// them. The hits come out in stored order, as the tree walk gives them.

#include "catalogue/ContentFile.h"
#include "search/SearchEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// A folder above a hit: its name and the folder above it (kNoBytesPath: the top level).
inline constexpr std::uint32_t kNoBytesPath = 0xFFFFFFFFu;
struct BytesPathNode {
    std::uint32_t Parent = kNoBytesPath;
    std::string_view Name;
};

struct BytesHit {
    std::string_view Name; // into the searched bytes
    std::int64_t Size = 0;
    std::uint32_t Parent = kNoBytesPath; // into BytesHits::Folders
    bool IsFolder = false;
};

struct BytesHits {
    std::vector<BytesHit> Hits;
    std::vector<BytesPathNode> Folders;
    ContentHeader Header;       // the file's header fields
    std::int64_t TotalSize = 0; // the total of every file, as a loaded tree gives it
    // Appends the folders above a hit to out, outermost first, each followed by "/" (as PathOf).
    void AppendPath(std::string& out, std::uint32_t parent) const;
};

// Searches the plain bytes of a content file. Raises what ParseContentBytes raises for damaged
// bytes (out is then cleared). Returns false when *stop became true first.
bool SearchContentBytes(std::string_view plainBytes, const std::string& fileName,
                        const std::string& discName, const NameMatcher& matcher,
                        const EntryFilter& filter, BytesHits& out,
                        const std::atomic<bool>* stop = nullptr);

// One row of SearchFiles. The views are valid during the call only.
struct FileSearchRow {
    int DiscIndex = 0;
    bool IsDisc = false;
    std::string_view Disc; // the disc's name
    std::string_view Name; // empty for a disc hit
    std::int64_t Size = 0;
    std::string_view Path; // as FoundItems' "Path" column: the folders above, or the category
};

// The search FindItems runs, with its rows in its order, for a caller that only reads the rows
// once (the command line): each marked disc's content file is searched from its bytes
// (ContentBytes, SearchContentBytes) instead of being loaded, several discs at a time on worker
// threads (threads 0: one per processor). A disc whose tree is in memory is walked there; one
// whose content file cannot be read is counted in UnsearchedDiscs, as FindItems does. row runs
// on the calling thread, disc after disc in catalogue order; when it returns false the search
// stops (Found counts the rows given). Memory: the bytes of at most threads + 2 discs and their
// hits. Raises Error for an invalid expression before any row. paths false: the content rows'
// Path stays empty (for a caller that only counts the rows); nothing is spent on it. cancel, when
// given and set (from any thread), ends the search within about 20 ms with the rows given so far.
SearchOutcome SearchFiles(TCDCBase& base, const SearchRequest& request,
                          const std::function<bool(const FileSearchRow&)>& row, int threads = 0,
                          bool paths = true, const std::atomic<bool>* cancel = nullptr);

} // namespace tavrel
