// The two readers of outside text in the desktop's part: SafeFileName (catalogue names made into
// the mounted folders' names) and DecodeEntryId (identifiers the session bus hands back). A safe
// name is never empty, ".", "..", longer than 240 bytes, and holds no "/" or NUL; an identifier
// that decodes encodes back to one that decodes the same; the path it names is looked up in a
// small tree without harm.

#include "catalogue/FileRec.h"
#include "desktop/CatalogueFolders.h"
#include "desktop/ProviderSearch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string name = tavrel::SafeFileName(bytes);
    if (name.empty() || name == "." || name == ".." || name.size() > 240 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        __builtin_trap();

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
