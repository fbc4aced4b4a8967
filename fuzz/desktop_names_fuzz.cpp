// The readers of outside text in the desktop's part: SafeFileName and UniqueFolderNames
// (catalogue names made into the mounted folders' names) and DecodeEntryId (identifiers the
// session bus hands back). A safe name is never empty, ".", "..", longer than 255 bytes, and holds
// no "/" or NUL, and a name of at most 255 bytes that needs no mapping is kept whole; the names
// of one folder (the input split at "\n", each made safe) are told apart, each still a safe name;
// an identifier that decodes encodes back to one that decodes the same; the path it names is
// looked up in a small tree without harm.

#include "catalogue/FileRec.h"
#include "desktop/CatalogueFolders.h"
#include "desktop/ProviderSearch.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

namespace {

bool IsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool NeedsNoMapping(std::string_view bytes) {
    if (bytes.empty() || bytes == "." || bytes == "..")
        return false;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '/')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string name = tavrel::SafeFileName(bytes);
    if (!IsSafeName(name))
        __builtin_trap();
    if (NeedsNoMapping(bytes) && bytes.size() <= 255 && name != bytes)
        __builtin_trap();

    // One folder's names: many alike ones are the case to find.
    tavrel::UniqueFolderNames folder;
    std::set<std::string> shown;
    std::size_t start = 0;
    for (int count = 0; start <= bytes.size() && count < 4096; ++count) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string unique = folder.Take(tavrel::SafeFileName(bytes.substr(start, end - start)));
        if (!IsSafeName(unique) || !shown.insert(unique).second)
            __builtin_trap();
        start = end + 1;
    }

    static const std::shared_ptr<tavrel::DiscContent> tree = [] {
        tavrel::DiscContentBuilder b;
        b.BeginFolder("a", 0, {});
        b.BeginFolder("b/c", 0, {});
        b.AddFile("d", 1, 0, {});
        b.EndFolder();
        b.EndFolder();
        b.AddFile("a/b", 2, 0, {});
        return b.Finish();
    }();
    if (auto where = tavrel::DecodeEntryId(bytes)) {
        auto again = tavrel::DecodeEntryId(tavrel::EncodeEntryId(*where));
        if (!again || again->DiscNumber != where->DiscNumber || again->Path != where->Path)
            __builtin_trap();
        const tavrel::RecIndex r = tavrel::FindEntry(*tree, where->Path);
        if (r >= tree->Records.size())
            __builtin_trap();
    }
    return 0;
}
