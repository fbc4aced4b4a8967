/*
 * Tests duplicate grouping, redundant-disc coverage and catalogue statistics against outcomes
 * computed by hand or counted independently. Small catalogues are built in memory with Shelf and
 * Tree, so their trees never come from a file. Larger ones are generated on disk, and results read
 * from content files are compared with results from the same discs once loaded. Groups, Copies,
 * Coverage and Figures flatten each result into strings, so a single equality check compares whole
 * results. Progress, cancellation, skipped unreadable discs and sums that saturate at INT64_MAX
 * are covered too.
 */
#include "browser/BrowserRules.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "search/Duplicates.h"
#include "search/Statistics.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace tavrel {
namespace {

// 1 << 20 fits in int, but 5 << 30 would overflow int, so the 5 GB constant shifts a long long.
constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t k5GB = 5LL << 30;

// A catalogue held in memory; discs are added with their trees already loaded.
struct Shelf {
    TCDCBase base{""};

    // The first disc added gets id 1 and Index 0. A disc with content is marked loaded so nothing
    // reads a file for it. The returned reference stays valid as Discs grows, because each disc is
    // owned by its own shared_ptr.
    TCDCDisc& Add(const std::string& name, std::shared_ptr<DiscContent> content) {
        auto disc =
            std::make_shared<TCDCDisc>(static_cast<std::int32_t>(base.Discs.size()) + 1, &base);
        disc->Name = name;
        disc->Index = static_cast<std::int32_t>(base.Discs.size());
        if (content) {
            disc->Content = std::move(content);
            disc->ContentLoaded = true;
        } else {
            disc->Number = 987654; // no content file: the disc cannot be loaded
        }
        base.Discs.push_back(disc);
        return *disc;
    }
};

// One file for Tree: at most one folder level, given by name.
struct File {
    std::string folder; // empty: top level
    std::string name;
    std::int64_t size;
    std::uint32_t time;
};

// Each file with a folder gets its own Begin/EndFolder pair, so two files naming the same folder
// produce two separate folders of that name. An empty list gives a disc with no files.
std::shared_ptr<DiscContent> Tree(const std::vector<File>& files) {
    DiscContentBuilder b;
    for (const File& f : files) {
        if (!f.folder.empty())
            b.BeginFolder(f.folder, 0, "");
        b.AddFile(f.name, f.size, f.time, "");
        if (!f.folder.empty())
            b.EndFolder();
    }
    return b.Finish();
}

// Each group as a sorted list of "disc:path".
std::set<std::vector<std::string>> Groups(const DuplicateResult& r) {
    // The set makes group order irrelevant, while the copies in each group keep the order
    // begin..end yields.
    std::set<std::vector<std::string>> out;
    for (const DuplicateGroup& g : r.Groups) {
        std::vector<std::string> copies;
        for (const FileRef* f = r.begin(g); f != r.end(g); ++f)
            copies.push_back(std::to_string(f->Disc) + ":" + r.PathOf(*f));
        out.insert(copies);
    }
    return out;
}

// Two distinct times, so a SizeTime key matches only between files that share one of them.
const std::uint32_t kT1 = PackDosDateTime({2001, 2, 3, 4, 5, 6});
const std::uint32_t kT2 = PackDosDateTime({2010, 7, 8, 9, 10, 12});

// Expected outcomes: the 5 GB movie appears four times on discs 0, 1 and 2 (twice on 2) under
// different cases. b.iso and renamed.iso match only by size and time. small.txt is under 1 MB.
// dup.bin repeats only on disc 3. Unreadable has index 4.
void FillKnown(Shelf& s) {
    s.Add("Films 1", Tree({{"a", "Movie.avi", k5GB, kT1},
                           {"", "b.iso", 2 * kMB, kT2},
                           {"", "small.txt", 100, kT1}}));
    s.Add("Films 2", Tree({{"", "MOVIE.AVI", k5GB, kT2}, {"x", "renamed.iso", 2 * kMB, kT2}}));
    s.Add("Films 3", Tree({{"", "movie.avi", k5GB, kT1}, {"y", "movie.avi", k5GB, kT1}}));
    s.Add("Self copies", Tree({{"", "dup.bin", 3 * kMB, kT1}, {"z", "dup.bin", 3 * kMB, kT1}}));
    s.Add("Unreadable", nullptr);
    s.Add("Empty", Tree({}));
}

TEST(Duplicates, NameAndSizeIgnoringCaseAcrossDiscs) {
    Shelf s;
    FillKnown(s);
    DuplicateResult r = FindDuplicates(s.base, {});
    // b.iso and renamed.iso differ in name and dup.bin stays on one disc, so only the movie forms
    // a group under the defaults.
    ASSERT_EQ(r.Groups.size(), 1u);
    const DuplicateGroup& g = r.Groups[0];
    EXPECT_EQ(g.Size, k5GB);
    EXPECT_EQ(g.Count, 4u);
    EXPECT_EQ(g.DiscCount, 3);
    // Waste is size times every copy beyond the first: 5 GB * (4 - 1).
    EXPECT_EQ(g.Wasted, 3 * k5GB);
    EXPECT_EQ(r.WastedBytes, 3 * k5GB);
    EXPECT_EQ(Groups(r), (std::set<std::vector<std::string>>{
                             {"0:a/Movie.avi", "1:MOVIE.AVI", "2:movie.avi", "2:y/movie.avi"}}));
    ASSERT_EQ(r.Skipped.size(), 1u);
    EXPECT_EQ(r.Skipped[0].Index, 4);
    EXPECT_EQ(r.Skipped[0].Name, "Unreadable");
    EXPECT_EQ(r.FilesConsidered, 8); // every file of 1 MB or more on the readable discs
}

TEST(Duplicates, SameDiscGroupsWhenAskedAndOrderByWaste) {
    Shelf s;
    FillKnown(s);
    DuplicateOptions o;
    // With same-disc groups allowed, dup.bin forms a second group on one disc, wasting 3 MB * 1,
    // and it sorts after the movie's 15 GB.
    o.AcrossDiscsOnly = false;
    DuplicateResult r = FindDuplicates(s.base, o);
    ASSERT_EQ(r.Groups.size(), 2u);
    EXPECT_EQ(r.Groups[0].Size, k5GB);
    EXPECT_EQ(r.Groups[1].Size, 3 * kMB);
    EXPECT_EQ(r.Groups[1].DiscCount, 1);
    EXPECT_EQ(r.WastedBytes, 3 * k5GB + 3 * kMB);
}

TEST(Duplicates, SizeAndTimeFindsRenamedCopies) {
    Shelf s;
    FillKnown(s);
    DuplicateOptions o;
    o.Key = DuplicateKey::SizeTime;
    // MOVIE.AVI on disc 1 has kT2, so it leaves the movie group. b.iso and renamed.iso share 2 MB
    // and kT2. The three movie copies waste 10 GB, so they come first.
    DuplicateResult r = FindDuplicates(s.base, o);
    EXPECT_EQ(Groups(r),
              (std::set<std::vector<std::string>>{{"0:a/Movie.avi", "2:movie.avi", "2:y/movie.avi"},
                                                  {"0:b.iso", "1:x/renamed.iso"}}));
    EXPECT_EQ(r.Groups[0].Size, k5GB); // most wasted first
}

TEST(Duplicates, MinimumSizeAndEmptyCatalogue) {
    Shelf s;
    FillKnown(s);
    DuplicateOptions o;
    // 6 GB is above every file in FillKnown, including the 5 GB ones.
    o.MinSize = 6LL << 30;
    EXPECT_TRUE(FindDuplicates(s.base, o).Groups.empty());
    Shelf none;
    DuplicateResult r = FindDuplicates(none.base, {});
    EXPECT_TRUE(r.Groups.empty());
    EXPECT_TRUE(r.Skipped.empty());
    EXPECT_TRUE(FindRedundantDiscs(none.base, {}).Discs.empty());
}

TEST(Duplicates, WasteStopsAtTheLargestNumber) {
    Shelf s;
    // Three copies waste 2 * huge, which still fits. A fourth makes 3 * huge, past INT64_MAX, and
    // the waste is expected to stop there.
    const std::int64_t huge = INT64_MAX / 2;
    for (int d = 0; d < 3; ++d)
        s.Add("D", Tree({{"", "huge", huge, 0}}));
    DuplicateResult r = FindDuplicates(s.base, {});
    ASSERT_EQ(r.Groups.size(), 1u);
    EXPECT_EQ(r.Groups[0].Wasted, huge * 2);
    s.Add("D", Tree({{"", "huge", huge, 0}}));
    r = FindDuplicates(s.base, {});
    EXPECT_EQ(r.Groups[0].Wasted, INT64_MAX);
}

TEST(Duplicates, CancelStopsTheRun) {
    Shelf s;
    FillKnown(s);
    DuplicateCallbacks cb;
    // Cancellation is reported from the very first ask, and the result must hold no groups.
    cb.Cancelled = [] { return true; };
    DuplicateResult r = FindDuplicates(s.base, {}, cb);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_TRUE(r.Groups.empty());
}

// Random discs drawn from few names and sizes, against a count by map.
TEST(Duplicates, MatchesAnIndependentCount) {
    // The fixed seed makes the random discs the same on every run.
    std::mt19937 rng(7);
    // Names come in pairs that differ only in case, so NameSize must fold them together. The last
    // pair also carries a byte outside ASCII.
    const std::vector<std::string> names = {"a.mp3",     "A.MP3",    "b.mp3",    "B.mp3",
                                            "c",         "C",        "song.ogg", "SONG.OGG",
                                            "x\xE9.txt", "X\xE9.TXT"};
    // With MinSize 1, size 0 is left out while 1 byte counts. Times are drawn from only 0..2, so
    // SizeTime keys collide often.
    const std::vector<std::int64_t> sizes = {0, 1, kMB, kMB + 1, k5GB};
    for (DuplicateKey key : {DuplicateKey::NameSize, DuplicateKey::SizeTime}) {
        for (bool across : {true, false}) {
            Shelf s;
            for (int d = 0; d < 12; ++d) {
                std::vector<File> files;
                const int n = static_cast<int>(rng() % 30);
                for (int i = 0; i < n; ++i)
                    files.push_back({rng() % 3 ? "" : "f" + std::to_string(rng() % 3),
                                     names[rng() % names.size()], sizes[rng() % sizes.size()],
                                     static_cast<std::uint32_t>(rng() % 3)});
                s.Add("D" + std::to_string(d), Tree(files));
            }
            DuplicateOptions o;
            o.Key = key;
            o.MinSize = 1;
            o.AcrossDiscsOnly = across;
            DuplicateResult r = FindDuplicates(s.base, o);

            // The reference key holds the lowered name and size with time 0 for NameSize, or an
            // empty name with size and time for SizeTime.
            std::map<std::tuple<std::string, std::int64_t, std::uint32_t>, std::vector<std::string>>
                expected;
            for (int d = 0; d < s.base.Count(); ++d) {
                const DiscContent& c = s.base.Disc(d).Tree();
                for (RecIndex i = 1; i < c.Records.size(); ++i) {
                    const TCDCFileRec& rec = c.Rec(i);
                    // Heads, folders and files under 1 byte are skipped, matching o.MinSize = 1.
                    if (rec.IsHead() || rec.IsFolder() || rec.Size < 1)
                        continue;
                    std::string name(c.Name(i));
                    for (char& ch : name)
                        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    auto k = key == DuplicateKey::NameSize
                                 ? std::make_tuple(name, rec.Size, 0u)
                                 : std::make_tuple(std::string(), rec.Size, rec.Time);
                    // Copies are listed disc by disc in record order, with names in their stored
                    // case. Comparing as vectors therefore also checks the order of copies inside
                    // each group.
                    expected[k].push_back(std::to_string(d) + ":" + PathOf(c, rec.Parent) +
                                          std::string(c.Name(i)));
                }
            }
            std::set<std::vector<std::string>> want;
            std::int64_t wasted = 0;
            for (auto& [k, copies] : expected) {
                std::set<std::string> discs;
                for (const auto& c : copies)
                    discs.insert(c.substr(0, c.find(':')));
                // A group needs two copies, and when across is set also two discs. A disc is the
                // text before the ':'.
                if (copies.size() < 2 || (across && discs.size() < 2))
                    continue;
                want.insert(copies);
                wasted += std::get<1>(k) * static_cast<std::int64_t>(copies.size() - 1);
            }
            EXPECT_EQ(Groups(r), want);
            EXPECT_EQ(r.WastedBytes, wasted);
            // Groups must come in non-increasing order of waste.
            for (std::size_t i = 1; i < r.Groups.size(); ++i)
                EXPECT_GE(r.Groups[i - 1].Wasted, r.Groups[i].Wasted);
        }
    }
}

TEST(Redundant, FullyCoveredDiscsAndTheirHolders) {
    Shelf s;
    // Old backup's a.doc and b.doc appear on New backup (A.DOC in other case, b.doc outside folder
    // d), and c.doc appears on Other. So Old is fully covered by two holders holding 30 bytes
    // each.
    s.Add("Old backup",
          Tree({{"", "a.doc", 10, kT1}, {"d", "b.doc", 20, kT1}, {"", "c.doc", 30, kT1}}));
    s.Add("New backup",
          Tree({{"", "A.DOC", 10, kT1}, {"", "b.doc", 20, kT1}, {"", "new", 5, kT1}}));
    s.Add("Other", Tree({{"x", "c.doc", 30, kT1}}));
    s.Add("Nothing", Tree({}));
    s.Add("Unreadable", nullptr);
    DuplicateOptions o;
    // MinSize 0 lets these byte-sized files count.
    o.MinSize = 0;
    RedundancyResult r = FindRedundantDiscs(s.base, o);
    ASSERT_EQ(r.Skipped.size(), 1u);
    // Unreadable is skipped, and the four readable discs are all listed, Nothing included.
    ASSERT_EQ(r.Discs.size(), 4u);
    // Fully covered first: "Old backup" (by 1 and 2) and "Other" (by 0).
    EXPECT_TRUE(r.Discs[0].FullyCovered());
    EXPECT_TRUE(r.Discs[1].FullyCovered());
    // The two fully covered discs may come in either order, so Old backup is picked by its index.
    const DiscCoverage& old = r.Discs[0].Disc == 0 ? r.Discs[0] : r.Discs[1];
    EXPECT_EQ(old.Disc, 0);
    EXPECT_EQ(old.Files, 3);
    EXPECT_EQ(old.Bytes, 60);
    EXPECT_EQ(old.CoveredBytes, 60);
    ASSERT_EQ(old.Holders.size(), 2u);
    // Equal bytes: the disc holding more of the files first.
    EXPECT_EQ(old.Holders[0].Disc, 1);
    EXPECT_EQ(old.Holders[0].Files, 2);
    EXPECT_EQ(old.Holders[0].Bytes, 30);
    EXPECT_EQ(old.Holders[1].Disc, 2);
    EXPECT_EQ(old.Holders[1].Files, 1);
    // New backup's A.DOC and b.doc are held by Old backup, 30 of its 35 bytes, while "new" is held
    // nowhere.
    EXPECT_EQ(r.Discs[2].Disc, 1);
    EXPECT_FALSE(r.Discs[2].FullyCovered());
    EXPECT_DOUBLE_EQ(r.Discs[2].Share(), 30.0 / 35.0);
    EXPECT_EQ(r.Discs[3].Disc, 3);
    EXPECT_FALSE(r.Discs[3].FullyCovered()); // a disc without files covers nothing
}

// The statistics of a generated catalogue against a count of every record.
TEST(Statistics, MatchIndependentCountOfGeneratedCatalogue) {
    test::TempDir dir;
    GeneratorOptions g;
    g.discs = 6;
    g.entriesPerDisc = 3000;
    GenerateCatalogue(dir.Path(), g);
    auto base = TCDCBase::Create(dir / "base.cdb");
    StatisticsOptions o;
    o.LargestCount = 5;
    // Statistics are computed before any disc is loaded. The loop below loads the trees only for
    // the reference count.
    CatalogueStatistics s = ComputeStatistics(*base, o);
    ASSERT_TRUE(s.Skipped.empty());
    for (int d = 0; d < base->Count(); ++d)
        base->Disc(d).EnsureContent();

    std::int64_t folders = 0, files = 0, bytes = 0;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> types;
    std::vector<std::int64_t> sizes;
    std::uint32_t oldest = UINT32_MAX, newest = 0;
    for (int d = 0; d < base->Count(); ++d) {
        const DiscContent& c = base->Disc(d).Tree();
        for (RecIndex i = 1; i < c.Records.size(); ++i) {
            const TCDCFileRec& r = c.Rec(i);
            if (r.IsHead())
                continue;
            if (r.IsFolder()) {
                ++folders;
                continue;
            }
            ++files;
            bytes += r.Size;
            sizes.push_back(r.Size);
            std::string lower(c.Name(i));
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Names are lowered before taking the extension, and a file without one counts under
            // "".
            auto& t = types[FileTypeExtension(lower).value_or("")];
            ++t.first;
            t.second += r.Size;
            oldest = std::min(oldest, r.Time);
            newest = std::max(newest, r.Time);
        }
    }
    EXPECT_EQ(s.Discs, 6);
    EXPECT_EQ(s.Folders, folders);
    EXPECT_EQ(s.Files, files);
    EXPECT_EQ(s.Bytes, bytes);
    ASSERT_EQ(s.Types.size(), types.size());
    for (const TypeFigure& t : s.Types) {
        EXPECT_EQ(types[t.Extension].first, t.Files) << t.Extension;
        EXPECT_EQ(types[t.Extension].second, t.Bytes) << t.Extension;
    }
    // Sorting sizes in descending order makes the first five the expected Largest.
    std::sort(sizes.rbegin(), sizes.rend());
    ASSERT_EQ(s.Largest.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.Largest[i].Size, sizes[i]);
    EXPECT_EQ(s.Oldest.Time, oldest);
    EXPECT_EQ(s.Newest.Time, newest);
}

// Every copy of a result as "disc:record:time:path", group after group, in the result's order.
std::vector<std::string> Copies(const DuplicateResult& r) {
    std::vector<std::string> out;
    for (const DuplicateGroup& g : r.Groups) {
        out.push_back("group " + std::to_string(g.Size) + " " + std::to_string(g.Count) + " " +
                      std::to_string(g.DiscCount));
        for (const FileRef* f = r.begin(g); f != r.end(g); ++f) {
            out.push_back(std::to_string(f->Disc) + ":" + std::to_string(f->Record) + ":" +
                          std::to_string(f->Time) + ":" + r.PathOf(*f));
            // The name of a copy must be the last NameLength characters of its path.
            EXPECT_EQ(r.NameOf(*f), r.PathOf(*f).substr(r.PathOf(*f).size() - f->NameLength));
        }
    }
    return out;
}

// One line per disc: its files, bytes, covered files and bytes, then each holder as
// disc/files/bytes in result order.
std::vector<std::string> Coverage(const RedundancyResult& r) {
    std::vector<std::string> out;
    for (const DiscCoverage& c : r.Discs) {
        std::string line = std::to_string(c.Disc) + " " + std::to_string(c.Files) + " " +
                           std::to_string(c.Bytes) + " " + std::to_string(c.CoveredFiles) + " " +
                           std::to_string(c.CoveredBytes);
        for (const auto& h : c.Holders)
            line += " " + std::to_string(h.Disc) + "/" + std::to_string(h.Files) + "/" +
                    std::to_string(h.Bytes);
        out.push_back(line);
    }
    return out;
}

// A totals line, then one line per type, per largest file, and for the oldest and newest files,
// each with its path.
std::vector<std::string> Figures(const CatalogueStatistics& s) {
    std::vector<std::string> out = {std::to_string(s.Discs) + " " + std::to_string(s.EmptyDiscs) +
                                    " " + std::to_string(s.Folders) + " " +
                                    std::to_string(s.Files) + " " + std::to_string(s.Bytes)};
    for (const TypeFigure& t : s.Types)
        out.push_back(t.Extension + " " + std::to_string(t.Files) + " " + std::to_string(t.Bytes));
    for (const LargeFile& f : s.Largest)
        out.push_back(std::to_string(f.Size) + " " + std::to_string(f.Ref.Disc) + ":" +
                      std::to_string(f.Ref.Record) + ":" + s.PathOf(f.Ref));
    for (const TimedFile* t : {&s.Oldest, &s.Newest})
        out.push_back(std::to_string(t->Time) + " " + std::to_string(t->Ref.Disc) + ":" +
                      std::to_string(t->Ref.Record) + ":" + s.PathOf(t->Ref));
    return out;
}

// Read from the content files, the results are those of the same discs loaded, and no disc gets
// loaded on the way; a disc whose file is damaged is skipped and named, the others still count.
TEST(Duplicates, FromTheFilesAsFromLoadedDiscs) {
    test::TempDir dir;
    GeneratorOptions g;
    g.discs = 7;
    g.entriesPerDisc = 4000;
    GenerateCatalogue(dir.Path(), g);
    // Two bases over one catalogue: files is never loaded, and loaded has every tree in memory.
    auto files = TCDCBase::Create(dir / "base.cdb");
    auto loaded = TCDCBase::Create(dir / "base.cdb");
    for (int d = 0; d < loaded->Count(); ++d)
        loaded->Disc(d).EnsureContent();
    // Checks that the runs on files read content files without marking any disc loaded.
    auto noneLoaded = [&] {
        for (int d = 0; d < files->Count(); ++d)
            if (files->Disc(d).ContentLoaded)
                return false;
        return true;
    };

    std::size_t groups = 0;
    for (DuplicateKey key : {DuplicateKey::NameSize, DuplicateKey::SizeTime}) {
        // Duplicates are compared for every mix of key, minimum size and disc scope. Redundancy
        // uses its default scope.
        for (std::int64_t minSize : {std::int64_t{0}, std::int64_t{1000}}) {
            for (bool across : {true, false}) {
                DuplicateOptions o;
                o.Key = key;
                o.MinSize = minSize;
                o.AcrossDiscsOnly = across;
                const DuplicateResult a = FindDuplicates(*files, o);
                const DuplicateResult b = FindDuplicates(*loaded, o);
                EXPECT_EQ(Copies(a), Copies(b));
                EXPECT_EQ(a.FilesConsidered, b.FilesConsidered);
                EXPECT_EQ(a.WastedBytes, b.WastedBytes);
                EXPECT_TRUE(a.Skipped.empty());
                groups += a.Groups.size();
            }
            DuplicateOptions o;
            o.Key = key;
            o.MinSize = minSize;
            EXPECT_EQ(Coverage(FindRedundantDiscs(*files, o)),
                      Coverage(FindRedundantDiscs(*loaded, o)));
        }
    }
    EXPECT_GT(groups, 100u); // the comparison saw many groups
    StatisticsOptions so;
    so.LargestCount = 7;
    EXPECT_EQ(Figures(ComputeStatistics(*files, so)), Figures(ComputeStatistics(*loaded, so)));
    EXPECT_TRUE(noneLoaded());

    // Disc 3's file damaged in its entries: skipped with the loader's error.
    {
        // Index 2 is the third disc. Cutting its content file to two thirds damages its entries.
        const std::string path = files->Disc(2).ContentFile();
        std::string bytes = test::ReadFile(path);
        bytes.resize(bytes.size() * 2 / 3);
        test::WriteFile(path, bytes);
    }
    std::vector<int> others;
    for (int d = 0; d < files->Count(); ++d)
        if (d != 2)
            others.push_back(d);
    DuplicateOptions o;
    o.MinSize = 0;
    // Limiting the loaded run to the other discs gives the result expected when disc 2 is skipped.
    DuplicateOptions othersOnly = o;
    othersOnly.Discs = others;
    const DuplicateResult a = FindDuplicates(*files, o);
    ASSERT_EQ(a.Skipped.size(), 1u);
    EXPECT_EQ(a.Skipped[0].Index, 2);
    EXPECT_FALSE(a.Skipped[0].Reason.empty());
    EXPECT_EQ(Copies(a), Copies(FindDuplicates(*loaded, othersOnly)));
    const RedundancyResult red = FindRedundantDiscs(*files, o);
    ASSERT_EQ(red.Skipped.size(), 1u);
    EXPECT_EQ(Coverage(red), Coverage(FindRedundantDiscs(*loaded, othersOnly)));
    StatisticsOptions scope;
    const CatalogueStatistics st = ComputeStatistics(*files, scope);
    ASSERT_EQ(st.Skipped.size(), 1u);
    EXPECT_EQ(st.Skipped[0].Index, 2);
    // The skipped disc still counts among the seven discs.
    EXPECT_EQ(st.Discs, 7);
    EXPECT_TRUE(noneLoaded());
}

// Progress counts the discs read; a cancel asked while they are read stops the run.
TEST(Duplicates, ProgressAndCancelWhileReadingFiles) {
    test::TempDir dir;
    GeneratorOptions g;
    g.discs = 12;
    g.entriesPerDisc = 500;
    GenerateCatalogue(dir.Path(), g);
    auto base = TCDCBase::Create(dir / "base.cdb");
    int last = 0, total = 0;
    DuplicateCallbacks cb;
    // The done count must never fall, and the last call must report 12 of 12.
    cb.Progress = [&](int done, int all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
    };
    const DuplicateResult r = FindDuplicates(*base, {}, cb);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(last, 12);
    EXPECT_EQ(total, 12);

    int asked = 0;
    cb.Progress = {};
    // Cancelled answers true from the first ask on, and each of the three runs must report it.
    cb.Cancelled = [&] { return ++asked >= 1; };
    EXPECT_TRUE(FindDuplicates(*base, {}, cb).Cancelled);
    EXPECT_TRUE(ComputeStatistics(*base, {}, cb).Cancelled);
    EXPECT_TRUE(FindRedundantDiscs(*base, {}, cb).Cancelled);
}

TEST(Statistics, ScopesEdgesAndExactSums) {
    Shelf s;
    const std::int64_t big = (1LL << 52) + 1; // four of them pass 2^53 and stay exact
    // Mixed-case .iso names count as one type, iso. README and x.tar_ are expected under "". Times
    // 0 and 0xFFFFFFFF are expected to be left out of Oldest and Newest.
    TCDCDisc& a = s.Add("A", Tree({{"", "one.ISO", big, kT1},
                                   {"", "two.iso", big, kT2},
                                   {"d", "three.Iso", big, 0xFFFFFFFF},
                                   {"", "four.iso", big, 0},
                                   {"", "README", 7, kT1},
                                   {"", "x.tar_", 1, kT1}}));
    a.SetCategory(2);
    a.SubCategory = "Rock";
    a.MediaTypeIndex = 1;
    a.Holder = "Ann";
    // A's return date lies before Today, so A counts as overdue. C has a holder but no return
    // date, so Lent is 2 while Overdue is 1.
    a.ReturnDate = DaysFromCivil(2000, 1, 1);
    TCDCDisc& b = s.Add("B", Tree({}));
    b.SetCategory(2);
    b.MediaTypeIndex = 99;
    TCDCDisc& c = s.Add("C", nullptr);
    c.SetCategory(5);
    c.Holder = "Bob";

    StatisticsOptions o;
    o.Today = DaysFromCivil(2026, 1, 1);
    CatalogueStatistics all = ComputeStatistics(s.base, o);
    EXPECT_EQ(all.Discs, 3);
    // B has an empty tree. C is skipped but still counted among the discs.
    EXPECT_EQ(all.EmptyDiscs, 1);
    EXPECT_EQ(all.Folders, 1);
    EXPECT_EQ(all.Files, 6);
    // 4 * big + 8 is 2^54 + 12, beyond the 53-bit precision of a double, so the sum must stay in
    // integers to match exactly.
    EXPECT_EQ(all.Bytes, 4 * big + 8);
    ASSERT_EQ(all.Types.size(), 2u);
    EXPECT_EQ(all.Types[0].Extension, "iso");
    EXPECT_EQ(all.Types[0].Files, 4);
    EXPECT_EQ(all.Types[0].Bytes, 4 * big);
    EXPECT_EQ(all.Types[1].Extension, "");
    EXPECT_EQ(all.Types[1].Files, 2);
    EXPECT_EQ(all.Oldest.Time, kT1); // 0 and impossible times left out
    EXPECT_EQ(all.Newest.Time, kT2);
    EXPECT_EQ(all.PathOf(all.Newest.Ref), "two.iso");
    EXPECT_EQ(all.Lent, 2);
    EXPECT_EQ(all.Overdue, 1);
    ASSERT_EQ(all.Skipped.size(), 1u);
    EXPECT_EQ(all.Skipped[0].Name, "C");
    ASSERT_EQ(all.Media.size(), 3u); // C has the first type, A the second, B none of the list
    EXPECT_EQ(all.Media[0].MediaTypeIndex, 0);
    EXPECT_EQ(all.Media[0].Discs, 1);
    EXPECT_EQ(all.Media[1].MediaTypeIndex, 1);
    EXPECT_EQ(all.Media[2].MediaTypeIndex, 99);
    EXPECT_EQ(all.Media[2].Name, "");

    // Category 2 holds A and B. C, in category 5, is out of scope, so nothing is skipped.
    o.Scope = StatisticsScope::OfCategory(2);
    CatalogueStatistics cat = ComputeStatistics(s.base, o);
    EXPECT_EQ(cat.Discs, 2);
    EXPECT_TRUE(cat.Skipped.empty());
    o.Scope = StatisticsScope::OfSubCategory(2, "Rock");
    EXPECT_EQ(ComputeStatistics(s.base, o).Discs, 1);
    // Index 1 is B, which has no files, so Oldest keeps time 0.
    o.Scope = StatisticsScope::OfDisc(1);
    CatalogueStatistics one = ComputeStatistics(s.base, o);
    EXPECT_EQ(one.Files, 0);
    EXPECT_EQ(one.EmptyDiscs, 1);
    EXPECT_EQ(one.Oldest.Time, 0u);

    Shelf none;
    CatalogueStatistics empty = ComputeStatistics(none.base, {});
    EXPECT_EQ(empty.Discs, 0);
    EXPECT_TRUE(empty.Types.empty());

    Shelf huge;
    huge.Add("H", Tree({{"", "a", INT64_MAX, 0}, {"", "b", INT64_MAX, 0}}));
    // Two INT64_MAX sizes would overflow, and Bytes is expected to stop at INT64_MAX.
    EXPECT_EQ(ComputeStatistics(huge.base, {}).Bytes, INT64_MAX);
}

} // namespace
} // namespace tavrel
