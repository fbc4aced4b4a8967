/*
 * Checks the importers that turn cdcat catalogues (XML, optionally gzip-compressed) and delimited
 * text lists into discs, and the list export that writes discs back out as text. Each importer
 * hands every disc to an ImportSink. The test's Collect keeps the discs in memory, while
 * CatalogueImport writes them into a TCDCBase, and its changes take effect only once Commit runs;
 * in dry-run mode it only reports numbers. Trees are compared through Flatten, which renders each
 * entry as one "path|size|time|comment" string. Many cases feed damaged, oversized or hostile
 * input and expect an error that names the source and the position.
 */
#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "export/CdcatImport.h"
#include "export/CsvImport.h"
#include "export/Import.h"
#include "export/ListExport.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <zlib.h>

namespace tavrel {
namespace {

// The trailing slash lets fixture names be appended directly, as in kFixtures +
// "cdcat-latin2.hcf".
const std::string kFixtures = std::string(TAVREL_TEST_DATA) + "/import/";

// Every entry as "path|size|time|comment", folders ending with "/".
std::vector<std::string> Flatten(const DiscContent& c) {
    std::vector<std::string> out;
    // The loop starts at index 1 and skips head records, so only files and folders appear.
    // PathOf(c, r.Parent) is joined straight onto the name, so it supplies the separator, giving
    // lines such as "Dubrovnik/IMG_0001.jpg".
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        std::string line = PathOf(c, r.Parent) + std::string(c.Name(r)) +
                           (r.IsFolder() ? "/" : "") + "|" + std::to_string(r.Size) + "|";
        // A zero Time is left out, which leaves two adjacent bars, as in "Music/Live/|1000||".
        // Otherwise the packed DOS value is unpacked into a zero-padded date and time.
        if (r.Time) {
            DosDateTime t = UnpackDosDateTime(r.Time);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
            line += buf;
        }
        out.push_back(line + "|" + std::string(c.Comment(r)));
    }
    return out;
}

// LoadContent must run before Tree(), so that the tree holds the disc's stored entries.
std::vector<std::string> DiscEntries(TCDCBase& base, int index) {
    TCDCDisc& d = base.Disc(index);
    d.LoadContent(false);
    return Flatten(d.Tree());
}

// Collects what an importer hands over.
struct Collect : ImportSink {
    // The importer fills these in the order it calls Disc, so names[i], counts[i] and discs[i]
    // describe the same disc. discs keeps a copy of each ImportedDisc for the tree checks made
    // later.
    std::vector<std::string> names;
    std::vector<std::size_t> counts;
    std::vector<ImportedDisc> discs;
    void Disc(ImportedDisc& d) override {
        names.push_back(d.Name);
        counts.push_back(d.Tree.EntryCount());
        discs.push_back(d);
    }
};

// Wraps the bytes in a gzip stream with one deflate call. windowBits 15 + 16 asks zlib for a gzip
// header and trailer instead of the zlib ones. The buffer is compressBound plus 64 bytes, so
// Z_FINISH can complete in a single call with room for that wrapper. The string is then cut to
// total_out.
std::string Gzip(const std::string& bytes) {
    std::string out(compressBound(bytes.size()) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Imports the Latin-2 fixture into a fresh catalogue, commits, and reopens the catalogue from
// disk, so every check below reads what was saved.
TEST(CdcatImport, ReadsDiscsTreesAndTheDeclaredEncoding) {
    test::TempDir dir;
    TCDCBase base(dir / "base.cdb");
    CatalogueImport import(base, false);
    ImportCdcatFile(kFixtures + "cdcat-latin2.hcf", import);
    import.Commit();

    auto reread = TCDCBase::Create(dir / "base.cdb");
    ASSERT_EQ(reread->Count(), 2);
    TCDCDisc& d = reread->Disc(0);
    EXPECT_EQ(d.Name, "Holiday photos");
    EXPECT_EQ(d.Number, 1);
    EXPECT_EQ(d.Author, "Ann");
    EXPECT_EQ(d.Description, "Croatia, summer");
    EXPECT_EQ(d.Holder, "Bo\xC5\xBE"
                        "ena"); // &#382; is U+017E
    // The disc stores an index into the catalogue's MediaType list, so the type text is looked up
    // there.
    EXPECT_EQ(reread->MediaType[static_cast<std::size_t>(d.MediaTypeIndex)], "CD");
    // Created is a packed DOS date-time, and only its year and minute are checked.
    DosDateTime created = UnpackDosDateTime(d.Created);
    EXPECT_EQ(created.year, 2003);
    EXPECT_EQ(created.minute, 5);
    EXPECT_EQ(DiscEntries(*reread, 0),
              (std::vector<std::string>{
                  "Dubrovnik/|2156954|2003-07-10 09:30:00|old town",
                  "Dubrovnik/IMG_0001.jpg|1153434|2003-07-10 09:31:00|the \"gate\"",
                  // 0xB9 in ISO-8859-2 is U+0161
                  "Dubrovnik/\xC5\xA1ibenik.jpg|1003520|2003-07-11 12:00:00|",
                  "Dubrovnik/empty/|0|2003-07-10 09:30:00|",
                  "readme.txt|12|2003-07-14 18:00:00|",
              }));
    // The unknown element and the file inside it are skipped.
    EXPECT_EQ(DiscEntries(*reread, 1),
              (std::vector<std::string>{"big.iso|4509715661|2004-01-02 03:00:00|"}));
    // 4509715661 is above 2^32 = 4294967296, so this checks that the disc size survives saving and
    // reloading without being cut to 32 bits.
    EXPECT_EQ(reread->Disc(1).Size, 4509715661);
    EXPECT_EQ(reread->MediaType[static_cast<std::size_t>(reread->Disc(1).MediaTypeIndex)], "DVD");
}

// The XML declaration names windows-1250, and the importer decodes names to UTF-8 before handing
// the disc over. "1,5 KB" uses a decimal comma and a binary unit: 1.5 × 1024 = 1536.
TEST(CdcatImport, PlainXmlUtf16AndWindows1250AreRead) {
    std::string body = "<catalog><media name=\"N\xE8\" type=\"cd\"><file name=\"\xE8.txt\" "
                       "size=\"1,5 KB\"/></media></catalog>";
    Collect c;
    ImportCdcatBytes("<?xml version=\"1.0\" encoding=\"windows-1250\"?>" + body, "a.xml", c);
    ASSERT_EQ(c.names.size(), 1u);
    EXPECT_EQ(c.names[0], "N\xC4\x8D"); // 0xE8 in Windows-1250 is U+010D
    std::string entries;
    // WriteEntries serialises the tree into bytes, which are then searched for the UTF-8 form of
    // the decoded file name.
    c.discs[0].Tree.WriteEntries(entries);
    EXPECT_NE(entries.find("\xC4\x8D.txt"), std::string::npos);
    EXPECT_EQ(c.discs[0].Tree.TotalSize(), 1536);

    // UTF-16 with a byte order mark, gzip-compressed.
    std::string utf16 = "\xFF\xFE";
    // Builds UTF-16LE by hand after the FF FE byte order mark: each byte is followed by a zero
    // byte. This works only because the source text is pure ASCII.
    for (char ch : std::string("<catalog><media name=\"W\"/></catalog>")) {
        utf16 += ch;
        utf16 += '\0';
    }
    Collect c2;
    // The importer is expected to unpack the gzip stream first and then recognise the UTF-16 byte
    // order mark from the bytes.
    ImportCdcatBytes(Gzip(utf16), "b.hcf", c2);
    EXPECT_EQ(c2.names, std::vector<std::string>{"W"});
}

// Each case must throw ImportError whose message starts with "t.hcf: " and contains the expected
// fragment. A case that imports without an error is reported through ADD_FAILURE.
TEST(CdcatImport, HostileAndDamagedInputGivesAnErrorWithThePosition) {
    // 5000 nested directory elements, left unclosed. The expected message is the depth error, not
    // one about the missing end tags.
    std::string deep = "<catalog><media name=\"m\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<directory name=\"d\">";
    std::string deepUnknown = "<catalog>";
    for (int i = 0; i < 5000; ++i)
        deepUnknown += "<x>";
    // XOR with 0x55 on the middle byte of the gzip fixture damages the compressed stream. For that
    // case only the file name is required in the message.
    std::string good = test::ReadFile(kFixtures + "cdcat-latin2.hcf");
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 0x55;
    // 17 << 20 is 17,825,792 bytes of an attribute that never closes, above the 1 MB limit named
    // in the message. "cut gzip" drops the last 20 bytes of the compressed fixture.
    struct Case {
        const char* what;
        std::string bytes;
        const char* expect;
    } cases[] = {
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE catalog [<!ENTITY a \"aaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;\">]><catalog><media name=\"&b;\"/></catalog>",
         "line 1, column"},
        {"external entity",
         "<!DOCTYPE catalog [<!ENTITY e SYSTEM \"/etc/passwd\">]><catalog><media "
         "name=\"&e;\"/></catalog>",
         "entity declarations"},
        {"undefined entity", "<catalog><media name=\"&nope;\"/></catalog>", "undefined entity"},
        {"deep folders", deep, "nested more than"},
        {"deep unknown elements", deepUnknown, "nested more than"},
        {"size beyond 64 bits",
         "<catalog><media><file name=\"f\" size=\"18446744073709551616\"/></media></catalog>",
         "invalid size"},
        {"size with a huge unit",
         "<catalog><media><file name=\"f\" size=\"9999999 Tb\"/></media></catalog>",
         "invalid size"},
        {"bad unit", "<catalog><media><file name=\"f\" size=\"12 parsecs\"/></media></catalog>",
         "invalid size"},
        {"impossible date",
         "<catalog><media><file name=\"f\" time=\"2001.02.29 10:00\"/></media></catalog>",
         "invalid time"},
        {"hour 25", "<catalog><media time=\"2001.02.03 25:00\"/></catalog>", "invalid time"},
        {"file without a name", "<catalog><media><file size=\"1\"/></media></catalog>",
         "has no name"},
        {"cut XML", "<catalog><media name=\"m\"><file name=\"f\"", "line 1"},
        {"not XML", "hello", "line 1"},
        {"empty", "", "line 1"},
        {"other root", "<catalogue/>", "not a cdcat catalogue"},
        {"multi-byte encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><catalog/>",
         "unknown encoding"},
        {"a 17 MB start tag", "<catalog><media name=\"" + std::string(17 << 20, 'a'),
         "larger than 1 MB"},
        {"cut gzip", good.substr(0, good.size() - 20), "cut short"},
        {"damaged gzip", damaged, "t.hcf"},
    };
    // A fresh Collect for each case keeps one case's discs from reaching the next.
    for (const auto& c : cases) {
        Collect sink;
        try {
            ImportCdcatBytes(c.bytes, "t.hcf", sink);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ImportError& e) {
            std::string msg = e.what();
            // rfind starting at position 0 can only match at the beginning, so this asserts a
            // prefix.
            EXPECT_EQ(msg.rfind("t.hcf: ", 0), 0u) << c.what << ": " << msg;
            EXPECT_NE(msg.find(c.expect), std::string::npos) << c.what << ": " << msg;
        }
    }
}

// Tries every prefix of both fixtures. Each prefix must either throw ImportError or be the whole
// file minus at most its last byte, so a cut catalogue is never taken in silently as if it were
// complete.
TEST(CdcatImport, EveryCutOfAFileEndsInAnErrorOrTheWholeFile) {
    for (const char* name : {"cdcat-latin2.hcf", "cdcat-latin2.xml"}) {
        std::string bytes = test::ReadFile(kFixtures + name);
        // n runs from 0 to size - 1, so the whole file itself is never imported here. n + 1 >=
        // size holds only for the last prefix, which lacks just the final byte.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            Collect sink;
            try {
                ImportCdcatBytes(bytes.substr(0, n), "cut", sink);
                // Only the final newline of the XML may go.
                EXPECT_GE(n + 1, bytes.size()) << name << " cut at " << n;
            } catch (const ImportError&) {
            }
        }
    }
}

// The first block writes one disc, commits, and ends. The second import throws before Commit, and
// its CatalogueImport is destroyed at the end of its scope. After that, the catalogue file, its
// media types and its content files must be exactly as they were.
TEST(CatalogueImport, AFailurePartWayLeavesTheCatalogueAsItWas) {
    test::TempDir dir;
    {
        TCDCBase base(dir / "base.cdb");
        CatalogueImport import(base, false);
        ImportCdcatBytes("<catalog><media name=\"first\"><file name=\"a\"/></media></catalog>",
                         "one.xml", import);
        import.Commit();
    }
    // Snapshot taken after the first commit. It is compared byte for byte after both the failed
    // import and the dry run.
    std::string before = test::ReadFile(dir / "base.cdb");
    auto base = TCDCBase::Create(dir / "base.cdb");
    {
        CatalogueImport import(*base, false);
        // The second media holds a bad date: the first has been written by then.
        EXPECT_THROW(ImportCdcatBytes("<catalog><media name=\"ok\"><file name=\"b\"/></media>"
                                      "<media name=\"bad\"><file name=\"c\" time=\"x\"/></media>"
                                      "</catalog>",
                                      "two.xml", import),
                     ImportError);
    }
    EXPECT_EQ(base->Count(), 1);
    EXPECT_EQ(base->MediaType, TCDCBase::DefaultMediaTypes());
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), before);
    // Disc1.cdc belongs to the first import. The failed import must leave no Disc2.cdc, even
    // though its first media was complete before the error.
    EXPECT_FALSE(FileExists(dir / "Disc2.cdc"));
    EXPECT_TRUE(FileExists(dir / "Disc1.cdc"));

    // A dry run tells the numbers and writes nothing.
    CatalogueImport dry(*base, true);
    ImportCdcatBytes("<catalog><media name=\"x\" type=\"Zip\"/><media name=\"y\"/></catalog>",
                     "dry.xml", dry);
    dry.Commit();
    ASSERT_EQ(dry.Added().size(), 2u);
    EXPECT_EQ(dry.Added()[0].Index, 1);
    EXPECT_EQ(dry.Added()[0].Number, 2);
    EXPECT_EQ(dry.Added()[1].Number, 3);
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), before);
    EXPECT_FALSE(FileExists(dir / "Disc2.cdc"));
}

// The expected values follow 1024-based units rounded to the nearest byte: 1.1 × 1048576 =
// 1153433.6 → 1153434, 4.2 × 1073741824 = 4509715660.8 → 4509715661, and 700 × 1048576 =
// 734003200. "8 Eb" is 8 × 2^60 = 2^63, one past INT64_MAX, so it fails just like
// "9223372036854775808".
TEST(ImportHelpers, SizesWithUnits) {
    struct {
        const char* text;
        bool ok;
        std::int64_t bytes;
    } cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {" 12 bytes ", true, 12},
        {"1.1 Mb", true, 1153434},
        {"1,5 KB", true, 1536},
        {"700 MiB", true, 734003200},
        {"4.2 Gb", true, 4509715661},
        {"2 Tb", true, 2199023255552},
        {"9223372036854775807", true, 9223372036854775807},
        {"9223372036854775808", false, 0},
        {"8 Eb", false, 0},
        {"", false, 0},
        {"Mb", false, 0},
        {"-5", false, 0},
        {"1 2", false, 0},
        {"12 furlongs", false, 0},
    };
    for (const auto& c : cases) {
        // bytes starts at -1 and is checked only on success, so a failed parse may leave any value
        // in it.
        std::int64_t bytes = -1;
        EXPECT_EQ(ParseSizeWithUnit(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Imports the text into a Collect. For each disc it then writes a content prologue with a default
// header, followed by the tree's entries. Those bytes are parsed back as a content file and
// flattened, and each line is prefixed with the disc name. The trees are therefore checked after a
// round trip through the content-file format.
std::vector<std::string> CsvTree(const std::string& text, const DelimitedOptions& o,
                                 std::vector<std::string>* names = nullptr) {
    Collect c;
    ImportDelimitedBytes(text, "list.csv", o, c);
    std::vector<std::string> all;
    for (std::size_t i = 0; i < c.discs.size(); ++i) {
        std::string bytes;
        FieldWriter w(bytes);
        ContentHeader h;
        WriteContentPrologue(w, h);
        c.discs[i].Tree.WriteEntries(bytes);
        auto data = ParseContentBytes(bytes, "x", false, "x");
        for (auto& line : Flatten(*data.Content))
            all.push_back(c.discs[i].Name + ":" + line);
    }
    // names is optional. When given, it receives the disc names in the order the importer produced
    // them.
    if (names)
        *names = c.names;
    return all;
}

// With default options, the column roles are taken from the header row.
TEST(CsvImport, GathersRowsIntoTreesPerDisc) {
    DelimitedOptions o;
    std::vector<std::string> names;
    // Rows of two discs interleaved, Windows paths, folders named only on the way, a folder row
    // after its files, quoted fields with separators, quotes and a line break.
    auto tree =
        CsvTree("Disc,Path,Size,Date,Comment\r\n"
                "CD A,Music\\Live\\one.mp3,1000,2003-05-17 14:30:12,\"live, \"\"loud\"\"\"\r\n"
                "CD B,/top.txt,5,,\r\n"
                "CD A,Music\\two.mp3,1.1 MB,2003-05-18,\"two\nlines\"\r\n"
                "CD A,Music\\,<DIR>,2001-01-01T08:00:00,folder note\r\n"
                "CD A,Empty/,,,\r\n",
                o, &names);
    // Discs appear in the order they are first mentioned, even though the rows of CD A and CD B
    // interleave.
    EXPECT_EQ(names, (std::vector<std::string>{"CD A", "CD B"}));
    // Folder sizes are the sums of their contents. Music/ holds Live/one.mp3 (1000) and two.mp3
    // (1.1 MB = 1153434), which gives 1154434. The folder's own row, which comes after its files,
    // adds only the date and the comment. Folders that appear only inside a path, like
    // Music/Live/, get no time.
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "CD A:Music/|1154434|2001-01-01 08:00:00|folder note",
                        "CD A:Music/Live/|1000||",
                        "CD A:Music/Live/one.mp3|1000|2003-05-17 14:30:12|live, \"loud\"",
                        "CD A:Music/two.mp3|1153434|2003-05-18 00:00:00|two\nlines",
                        "CD A:Empty/|0||",
                        "CD B:top.txt|5||",
                    }));
}

// Without a header row, columns are chosen by 1-based numbers given as strings. Folder and name
// sit in separate columns, and so do date and time. The time is given in 12-hour form: "2:05 PM"
// becomes 14:05:00.
TEST(CsvImport, ColumnsByNumberDateFormatsSeparatorAndEncoding) {
    DelimitedOptions o;
    o.HeaderRow = false;
    o.Separator = ';';
    o.FolderColumn = "1";
    o.NameColumn = "2";
    o.SizeColumn = "3";
    o.DateColumn = "4";
    o.TimeColumn = "5";
    o.DateFormat = "DD.MM.YYYY";
    o.Encoding = "windows-1250";
    // No disc column is set, so every row lands on the one disc named by DiscName.
    o.DiscName = "Archiv";
    std::vector<std::string> names;
    auto tree = CsvTree("C:\\Dokumenty;p\xF8"
                        "\xED"
                        "loha.doc;2048;17.5.2003;2:05 PM\n"
                        "C:\\Dokumenty;b.txt;0;01.12.1975;00:00\n",
                        o, &names);
    EXPECT_EQ(names, std::vector<std::string>{"Archiv"});
    EXPECT_EQ(tree, (std::vector<std::string>{
                        // The drive letter is not part of the disc's tree.
                        "Archiv:Dokumenty/|2048||",
                        "Archiv:Dokumenty/p\xC5\x99\xC3\xADloha.doc|2048|2003-05-17 14:05:00|",
                        // Before 1980: the first moment the catalogue stores.
                        "Archiv:Dokumenty/b.txt|0|1980-01-01 00:00:00|",
                    }));
}

TEST(CsvImport, BadRowsNameTheLine) {
    struct {
        const char* what;
        std::string text;
        const char* expect;
    } cases[] = {
        {"unclosed quote", "path\na.txt\n\"b.txt\n", "list.csv: line 3: a quoted field"},
        {"bad date", "path,date\na,2003-02-29\n", "list.csv: line 2: invalid date"},
        {"bad size", "path,size\na,1\nb,lots\n", "list.csv: line 3: invalid size"},
        {"too big", "path,size\na,99999999999999999999\n", "line 2: invalid size"},
        {"no name", "path,size\n,1\n", "line 2: the row names no file"},
        {"no path column", "x,y\n1,2\n", "no path or name column"},
    };
    for (const auto& c : cases) {
        Collect sink;
        try {
            ImportDelimitedBytes(c.text, "list.csv", DelimitedOptions{}, sink);
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

// Builds a three-disc catalogue from the Latin-2 fixture (two discs) and one CSV row, then exports
// it as CSV. That CSV is imported with default options into a second catalogue, and the fixture's
// discs must come back with the same names and entries. The CSV row's disc gets number 3 because
// it follows the two fixture discs.
TEST(ListExport, WritesEveryEntryAndReadsBackThroughTheImporter) {
    test::TempDir dir;
    TCDCBase base(dir / "base.cdb");
    {
        CatalogueImport import(base, false);
        ImportCdcatFile(kFixtures + "cdcat-latin2.hcf", import);
        import.Commit();
    }
    // A Windows-1252 name is shown decoded.
    {
        CatalogueImport import(base, false);
        ImportDelimitedBytes("disc,path,comment\nOld,caf\xE9.txt,\"a,b\"\n", "x.csv",
                             DelimitedOptions{}, import);
        import.Commit();
    }
    ExportCatalogueList(base, ListFormat::Csv, dir / "list.csv");
    std::string csv = test::ReadFile(dir / "list.csv");
    // The header runs up to the first CRLF, and the rows searched below also end in CRLF.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "disc_number,disc_name,path,name,type,size,date_time,comment");
    EXPECT_NE(csv.find("1,Holiday photos,Dubrovnik,IMG_0001.jpg,file,1153434,2003-07-10T09:31:00,"
                       "\"the \"\"gate\"\"\"\r\n"),
              std::string::npos);
    // The comment a,b holds the separator, so the export quotes it again.
    EXPECT_NE(csv.find("3,Old,,caf\xC3\xA9.txt,file,0,,\"a,b\"\r\n"), std::string::npos);

    // The list reads back into the same trees.
    test::TempDir again;
    TCDCBase copy(again / "base.cdb");
    CatalogueImport import(copy, false);
    ImportDelimitedFile(dir / "list.csv", DelimitedOptions{}, import);
    import.Commit();
    ASSERT_EQ(copy.Count(), 3);
    // Only indexes 0 and 1, the discs from the cdcat fixture, are compared entry by entry.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.Disc(i).Name, base.Disc(i).Name);
        EXPECT_EQ(DiscEntries(copy, i), DiscEntries(base, i));
    }

    // JSON Lines gives one object per entry. The first line is the Dubrovnik folder, whose size
    // 2156954 is 1153434 + 1003520, the sum of its files. There are 7 lines: five entries on disc
    // 1, one on disc 2 and one on disc 3.
    ExportCatalogueList(base, ListFormat::JsonLines, dir / "list.jsonl");
    std::string jsonl = test::ReadFile(dir / "list.jsonl");
    auto first = nlohmann::json::parse(jsonl.substr(0, jsonl.find('\n')));
    EXPECT_EQ(first["disc_number"], 1);
    EXPECT_EQ(first["name"], "Dubrovnik");
    EXPECT_EQ(first["type"], "folder");
    EXPECT_EQ(first["size"], 2156954);
    EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 7);
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

// Imports bytes (cdcat when they start with "<", else delimited text) into a fresh catalogue.
// Returns the error, or "" when the import went through (and was saved).
std::string ImportInto(TCDCBase& base, const std::string& bytes, std::size_t maxDiscs = 100000) {
    // CatalogueImport is built inside the try, so when an importer throws, it is destroyed without
    // Commit. The first byte picks the format, so an empty input goes to the delimited reader.
    try {
        CatalogueImport import(base, false, maxDiscs);
        if (!bytes.empty() && bytes[0] == '<')
            ImportCdcatBytes(bytes, "in.xml", import);
        else
            ImportDelimitedBytes(bytes, "in.csv", DelimitedOptions{}, import);
        import.Commit();
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

} // namespace

// half is 2^62. Two files of that size add up to 2^63, one past INT64_MAX, so the disc total
// overflows even though each size parses on its own. Refused inputs must leave no Disc1.cdc.
// Accepted inputs must read back from disk, with no folder taken as an archive.
TEST(CatalogueImport, NeverWritesWhatTheReaderRefuses) {
    const std::string half = std::to_string(std::int64_t{1} << 62);
    struct {
        const char* what;
        std::string bytes;
        const char* expect; // the error, or "" when the import goes through
    } cases[] = {
        {"cdcat sizes past 63 bits",
         "<catalog><media name=\"m\"><file name=\"a\" size=\"" + half +
             "\"/><file name=\"b\" size=\"" + half + "\"/></media></catalog>",
         "add up to more than 63 bits"},
        {"CSV sizes past 63 bits", "path,size\nd/a," + half + "\nd/b," + half + "\n",
         "line 3: the file sizes of the disc add up to more than 63 bits"},
        {"a marker comment on a folder with overflowing sizes",
         "path,size,comment\nx/,,\"\x1A"
         "archive:5\"\nx/a," +
             half + "\nx/b," + half + "\n",
         "add up to more than 63 bits"},
        {"a marker comment",
         "path,size,comment\nx/,,\"\x1A"
         "archive:5\"\nx/a,7,\n",
         ""},
        {"the largest total", "path,size\na," + std::to_string(INT64_MAX) + "\n", ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        TCDCBase base(dir / "base.cdb");
        std::string error = ImportInto(base, c.bytes);
        // *c.expect is false only for the empty string, which marks inputs that must import.
        if (*c.expect) {
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
            EXPECT_FALSE(FileExists(dir / "Disc1.cdc")) << c.what;
            continue;
        }
        ASSERT_EQ(error, "") << c.what;
        // Everything written reads back, and no imported folder counts as an archive.
        auto again = TCDCBase::Create(dir / "base.cdb");
        ASSERT_EQ(again->Count(), 1) << c.what;
        // The content file is read straight from disk with ReadContentFile, and every record from
        // index 1 is checked with IsArchiveFolder.
        ContentFileData d = ReadContentFile(again->Disc(0).ContentFile(), false, "x");
        for (RecIndex i = 1; i < d.Content->Records.size(); ++i)
            EXPECT_FALSE(IsArchiveFolder(*d.Content, d.Content->Rec(i))) << c.what;
    }
    // The comment is kept without its control byte; the folder counts its files.
    test::TempDir dir;
    TCDCBase base(dir / "base.cdb");
    ASSERT_EQ(ImportInto(base, "path,size,comment\nx/,,\"\x1A"
                               "archive:5\"\nx/a,7,\n"),
              "");
    EXPECT_EQ(DiscEntries(base, 0), (std::vector<std::string>{"x/|7||archive:5", "x/a|7||"}));
}

// Names containing "/" are stored with "_" in its place, and RenamedNames counts each altered
// name: directory "a/b" and file "c/d" make 2. The renamed a_b/ stays apart from the real a/b/, so
// the two x files are not merged.
TEST(CatalogueImport, NamesWithTheSeparatorAreStoredReplacedAndCounted) {
    test::TempDir dir;
    TCDCBase base(dir / "base.cdb");
    CatalogueImport import(base, false);
    ImportCdcatBytes("<catalog><media name=\"m\"><directory name=\"a/b\"><file name=\"x\"/>"
                     "</directory><directory name=\"a\"><directory name=\"b\"><file name=\"x\"/>"
                     "</directory></directory><file name=\"c/d\"/></media></catalog>",
                     "in.xml", import);
    import.Commit();
    ASSERT_EQ(import.Added().size(), 1u);
    EXPECT_EQ(import.Added()[0].RenamedNames, 2u);
    // Two different folders keep two different paths.
    EXPECT_EQ(DiscEntries(base, 0), (std::vector<std::string>{"a_b/|0||", "a_b/x|0||", "a/|0||",
                                                              "a/b/|0||", "a/b/x|0||", "c_d|0||"}));
}

// The CR LF pair in a media type is stored as a single space. The saved type list therefore keeps
// one line per entry, and disc two still points at "Gamma".
TEST(CatalogueImport, LineBreaksInAMediaTypeNeverShiftTheList) {
    test::TempDir dir;
    {
        TCDCBase base(dir / "base.cdb");
        ASSERT_EQ(ImportInto(base, "<catalog><media name=\"one\" type=\"Alpha&#13;&#10;Beta\"/>"
                                   "<media name=\"two\" type=\"Gamma\"/></catalog>"),
                  "");
    }
    auto base = TCDCBase::Create(dir / "base.cdb");
    ASSERT_EQ(base->Count(), 2);
    auto typeOf = [&](int i) { return base->MediaType.at(base->Disc(i).MediaTypeIndex); };
    EXPECT_EQ(typeOf(0), "Alpha Beta");
    EXPECT_EQ(typeOf(1), "Gamma");
    // Any other way in: the list written never splits an entry.
    base->MediaType.push_back("Delta\nEpsilon\r");
    base->Save();
    auto again = TCDCBase::Create(dir / "base.cdb");
    EXPECT_EQ(again->MediaType.size(), base->MediaType.size());
    EXPECT_EQ(again->MediaType.back(), "Delta Epsilon ");
    EXPECT_EQ(ListEntryText("a\r\nb\rc\nd"), "a b c d");
}

// With maxDiscs 2 and three media, the import fails with the limit in its message and leaves
// neither a disc in base nor Disc1.cdc. The delimited reader applies the same limit to three disc
// names.
TEST(CatalogueImport, TheNumberOfDiscsIsBounded) {
    std::string three =
        "<catalog><media name=\"a\"/><media name=\"b\"/><media name=\"c\"/></catalog>";
    test::TempDir dir;
    TCDCBase base(dir / "base.cdb");
    EXPECT_NE(ImportInto(base, three, 2).find("more than 2 discs"), std::string::npos);
    EXPECT_EQ(base.Count(), 0);
    EXPECT_FALSE(FileExists(dir / "Disc1.cdc"));
    EXPECT_NE(ImportInto(base, "disc,path\na,x\nb,x\nc,x\n", 2).find("more than 2 discs"),
              std::string::npos);
    // A dry run counts them all and lists as many as may be added.
    CatalogueImport dry(base, true, 2);
    ImportCdcatBytes(three, "in.xml", dry);
    dry.Commit();
    // DiscCount counts all three media, while Added stops at the limit of 2.
    EXPECT_EQ(dry.DiscCount(), 3u);
    EXPECT_EQ(dry.Added().size(), 2u);
    EXPECT_EQ(ImportInto(base, three, 3), "");
    EXPECT_EQ(base.Count(), 3);
    // Counted before an import writes: the count stops past the limit.
    test::WriteFile(dir / "three.xml", three);
    // With limit 1 the result is 2: one past the limit, which is enough to tell that the file
    // exceeds it.
    EXPECT_EQ(CountCdcatDiscs(dir / "three.xml", 100), 3u);
    EXPECT_EQ(CountCdcatDiscs(dir / "three.xml", 1), 2u);
}

// The DOCTYPE holds 1000 ATTLIST declarations. The importer must refuse the internal subset and
// hand no disc to the sink. A DOCTYPE without brackets still imports normally.
TEST(CdcatImport, AnInternalSubsetIsRefused) {
    // Attribute defaults, each followed by an empty comment: nothing of it may pile up.
    std::string subset = "<!DOCTYPE catalog [";
    for (int i = 0; i < 1000; ++i)
        subset += "<!ATTLIST media a" + std::to_string(i) + " CDATA \"x\"><!---->";
    subset += "]><catalog><media name=\"m\"/></catalog>";
    Collect sink;
    try {
        ImportCdcatBytes(subset, "t.hcf", sink);
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("declarations inside the document type"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(sink.names.empty());
    // A declaration without a subset stays fine.
    Collect plain;
    ImportCdcatBytes("<!DOCTYPE catalog><catalog><media name=\"m\"/></catalog>", "t.hcf", plain);
    EXPECT_EQ(plain.names, std::vector<std::string>{"m"});
}

// The messages name the limits: 1 MB per field, quoted or not, 1024 fields per row and 4 MB per
// row. Five fields of (1 << 20) - 1 bytes each stay under the field limit. With four commas they
// total 5,242,879 bytes, which is over 4 MB (4,194,304).
TEST(CsvImport, LongFieldsAndRowsAreErrorsAndTheTextIsReadInPieces) {
    struct {
        const char* what;
        std::string text;
        const char* expect;
    } cases[] = {
        {"a 2 MB field", "path\n" + std::string(2 << 20, 'a') + "\n",
         "list.csv: line 2: a field is longer than 1 MB"},
        {"a 2 MB quoted field", "path\n\"" + std::string(2 << 20, 'a') + "\"\n",
         "line 2: a field is longer than 1 MB"},
        {"a row of 5 million separators", "path\n" + std::string(5 << 20, ',') + "\n",
         "line 2: a row has more than 1024 fields"},
        {"a row of five fields of a megabyte",
         "path\n" + std::string((1 << 20) - 1, 'a') + "," + std::string((1 << 20) - 1, 'a') + "," +
             std::string((1 << 20) - 1, 'a') + "," + std::string((1 << 20) - 1, 'a') + "," +
             std::string((1 << 20) - 1, 'a') + "\n",
         "line 2: a row is longer than 4 MB"},
    };
    for (const auto& c : cases) {
        Collect sink;
        try {
            ImportDelimitedBytes(c.text, "list.csv", DelimitedOptions{}, sink);
            ADD_FAILURE() << c.what;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    // A character cut by the boundary of two pieces is decoded whole; a byte order mark goes.
    DelimitedOptions o;
    o.Encoding = "UTF-8";
    std::string text = "\xEF\xBB\xBFpath,comment\ny,";
    // Pads the text to exactly (1 << 20) - 1 bytes. The first byte of the two-byte é then ends the
    // first 1 MiB, and its second byte starts the next. The ASSERT checks the length this split
    // depends on.
    text += std::string((1 << 20) - 1 - text.size() - 1, 'c') + "\n";
    ASSERT_EQ(text.size(), (1u << 20) - 1);
    text += "\xC3\xA9.txt\n";
    Collect sink;
    ImportDelimitedBytes(text, "list.csv", o, sink);
    ASSERT_EQ(sink.discs.size(), 1u);
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, ContentHeader{});
    sink.discs[0].Tree.WriteEntries(bytes);
    auto entries = Flatten(*ParseContentBytes(bytes, "x", false, "x").Content);
    // The last entry's name, up to the first bar, must be the intact two-byte é followed by .txt.
    EXPECT_EQ(entries.back().substr(0, entries.back().find('|')), "\xC3\xA9.txt");
}

// mkfifo makes a named pipe. Both file importers must refuse it with Error rather than open it,
// since opening a FIFO for reading blocks until a writer appears. The importers are dry runs, so
// nothing is written either way.
TEST(Import, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    const std::string fifo = dir / "list.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TCDCBase base(dir / "base.cdb");
    CatalogueImport a(base, true);
    EXPECT_THROW(ImportCdcatFile(fifo, a), Error);
    CatalogueImport b(base, true);
    EXPECT_THROW(ImportDelimitedFile(fifo, DelimitedOptions{}, b), Error);
}

} // namespace tavrel
