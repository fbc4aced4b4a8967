// Feeds arbitrary bytes to the search that reads content files without loading them, and checks
// it against the loader and the tree search: the same bytes are refused by both or by neither,
// and an accepted file gives the same hits, folder sizes and paths as its loaded tree. The
// patterns reach every way the search reads a file: the full walk, the quick check alone (no
// occurrence of the literal) and the quick check before a walk (no literal); the filters reach the
// names-only and comments-only tests and the date range (a taken date in a comment, or the
// stored time).

#include "catalogue/ContentFile.h"
#include "search/ByteWalk.h"
#include "search/SearchEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace tavrel;

void Check(std::string_view bytes, const NameMatcher& matcher, const EntryFilter& filter) {
    std::shared_ptr<DiscContent> tree;
    try {
        tree = ParseContentBytes(bytes, "fuzz.cdc", false, "fuzz").Content;
    } catch (const Error&) {
    }
    BytesHits hits;
    bool searched = true;
    try {
        SearchContentBytes(bytes, "fuzz.cdc", "fuzz", matcher, filter, hits);
    } catch (const Error&) {
        searched = false;
    }
    if (searched != (tree != nullptr))
        std::abort();
    if (!tree)
        return;
    std::vector<RecIndex> want;
    SearchDiscContent(*tree, matcher, filter, want);
    std::vector<RecIndex> plain;
    SearchDiscContentPlain(*tree, matcher, filter, plain);
    if (want != plain || want.size() != hits.Hits.size() || hits.TotalSize != tree->TotalSize())
        std::abort();
    std::string path;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const TCDCFileRec& r = tree->Rec(want[i]);
        path.clear();
        hits.AppendPath(path, hits.Hits[i].Parent);
        if (tree->Name(r) != hits.Hits[i].Name || r.Size != hits.Hits[i].Size ||
            r.IsFolder() != hits.Hits[i].IsFolder || PathOf(*tree, r.Parent) != path)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const NameMatcher any(ExprType::Plain, "");
    static const NameMatcher mp3(ExprType::Wildcard, "*.mp3");
    static const NameMatcher letter(ExprType::Regex, "a");
    // A literal that is rarely in the bytes (the quick check alone decides the file) and an
    // expression without one (the quick check, then the walk with the names known ASCII or not).
    static const NameMatcher rare(ExprType::Plain, "zq");
    static const NameMatcher noLiteral(ExprType::Regex, "^[a-z]+[0-9]");
    static const NameMatcher taken(ExprType::Plain, "taken");
    static const EntryFilter names = [] {
        EntryFilter f;
        f.In = SearchIn::Names;
        return f;
    }();
    static const EntryFilter comments = [] {
        EntryFilter f;
        f.In = SearchIn::Comments;
        return f;
    }();
    // 1999 up to 2010 (the stored times and the taken dates of the corpus meet both ends), with a
    // minimum size that prunes folders.
    static const EntryFilter dated = [] {
        EntryFilter f(SizeLimits{2, kNoMaxSize});
        f.Dates.From = DateKeyOf(1999, 1, 1, 0, 0, 0);
        f.Dates.Until = DateKeyOf(2010, 6, 15, 12, 30, 1);
        return f;
    }();
    static const EntryFilter commentsBefore = [] {
        EntryFilter f;
        f.In = SearchIn::Comments;
        f.Dates.Until = DateKeyOf(2004, 1, 1, 0, 0, 0);
        return f;
    }();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes, any, {});
    Check(bytes, mp3, {});
    Check(bytes, letter, SizeLimits{10, 100000});
    Check(bytes, rare, {});
    Check(bytes, noLiteral, {});
    Check(bytes, mp3, names);
    Check(bytes, letter, comments);
    Check(bytes, any, comments);
    Check(bytes, rare, comments);
    Check(bytes, any, dated);
    Check(bytes, taken, dated);
    Check(bytes, noLiteral, commentsBefore);
    return 0;
}
