// An archive recorded with its members carries a marker in its comment; neither search reads the
// marker as a comment of the user's: not the tree walk, not the search over content files' bytes.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "search/ByteWalk.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(ArchiveMarkerSearch, TheMarkerIsNoCommentForEitherSearch) {
    test::TempDir dir;
    auto base = TCDCBase::Create(dir / "base.cdb");
    auto d = std::make_shared<TCDCDisc>(1, base.get());
    d->Name = "Disc";
    d->UpdateCheckValue();
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, d->Header());
    ContentEntryWriter e(bytes);
    e.BeginFolder("photos.zip", 1, ArchiveComment(52318));
    e.File("beach.jpg", 100, 1);
    e.EndFolder();
    e.BeginFolder("notes", 1, "my archive of notes");
    e.EndFolder();
    e.End();
    WriteContentFile(d->ContentFile(), bytes, false);
    base->AddDisc(d);

    for (const char* pattern : {"archive", "52318", "a?c"}) {
        SearchRequest req;
        req.Text = pattern;
        req.Type = ExprType::Wildcard;
        std::vector<std::string> fromBytes;
        SearchFiles(*base, req, [&](const FileSearchRow& r) {
            fromBytes.emplace_back(r.Name);
            return true;
        });
        FoundItems tree;
        base->Disc(0).EnsureContent();
        FindItems(*base, req, tree);
        std::vector<std::string> fromTree;
        for (std::size_t i = 0; i < tree.size(); ++i)
            fromTree.push_back(tree.Text(i, kColName));
        EXPECT_EQ(fromBytes, fromTree) << pattern;
        // "archive" and "a?c" find the user's comment ("a?c" also "beach"), "52318" nothing.
        const std::string p = pattern;
        const std::vector<std::string> want = p == "archive" ? std::vector<std::string>{"notes"}
                                              : p == "a?c"
                                                  ? std::vector<std::string>{"beach.jpg", "notes"}
                                                  : std::vector<std::string>{};
        EXPECT_EQ(fromBytes, want) << pattern;
    }
}

} // namespace
} // namespace tavrel
