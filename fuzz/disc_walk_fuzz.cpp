// Feeds arbitrary bytes to the two ways duplicates and statistics read a disc's entries: straight
// from the content file's bytes, and from the tree the loader builds of the same bytes. Both must
// be refused together or give the same entries in the same order with the same folder totals, and
// the walk must number the entries and name their paths as the loaded tree does.

#include "catalogue/ContentFile.h"
#include "search/DiscWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tavrel;

struct Seen {
    char kind; // 'F' file, 'B' folder begins, 'E' folder ends
    std::string name, comment, path;
    std::int64_t size = 0;
    std::uint32_t time = 0;
    RecIndex record = kNoRec;
    friend bool operator==(const Seen&, const Seen&) = default;
};

class Recorder final : public ContentEntryVisitor {
public:
    void File(std::string_view name, std::int64_t size, std::uint32_t time,
              std::string_view comment) override {
        Seen s{'F', std::string(name), std::string(comment), {}, size, time, place_.NextFile()};
        place_.AppendPath(s.path, name);
        seen.push_back(std::move(s));
    }
    void BeginFolder(std::string_view name, std::uint32_t time, std::string_view comment) override {
        Seen s{'B', std::string(name), std::string(comment), {}, 0, time, 0};
        place_.AppendPath(s.path, name);
        s.record = place_.EnterFolder(name);
        seen.push_back(std::move(s));
    }
    void EndFolder(std::int64_t size) override {
        place_.LeaveFolder();
        seen.push_back(Seen{'E', {}, {}, {}, size, 0, kNoRec});
    }

    std::vector<Seen> seen;

private:
    EntryPlace place_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<DiscContent> tree;
    try {
        tree = ParseContentBytes(bytes, "fuzz.cdc", false, "fuzz").Content;
    } catch (const Error&) {
    }
    Recorder fromBytes;
    bool read = true;
    try {
        VisitContentBytes(bytes, "fuzz.cdc", "fuzz", fromBytes);
    } catch (const Error&) {
        read = false;
    }
    if (read != (tree != nullptr))
        std::abort();
    if (!tree)
        return 0;
    Recorder fromTree;
    VisitDiscContent(*tree, fromTree);
    if (fromBytes.seen != fromTree.seen)
        std::abort();
    for (const Seen& s : fromTree.seen) {
        if (s.kind == 'E')
            continue;
        if (s.record >= tree->Records.size())
            std::abort();
        const TCDCFileRec& r = tree->Rec(s.record);
        if (r.IsHead() || r.IsFolder() != (s.kind == 'B') || tree->Name(r) != s.name ||
            PathOf(*tree, r.Parent) + s.name != s.path || (s.kind == 'F' && r.Size != s.size))
            std::abort();
    }
    return 0;
}
