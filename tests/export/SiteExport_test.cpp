// The catalogue as one web page: what the file holds, and what the page does in headless
// Chromium, compared with the search verb.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Generator.h"
#include "export/SiteExport.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Utf8.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <zlib.h>

namespace tavrel {
namespace {

// A name that closes a script element and opens another. The page may hold it only inside the
// compressed disc blocks, never as literal text.
const std::string kHostile = "</script><script>alert(1)</script>";
// Not UTF-8 (the byte E9), so the page carries its bytes as well as the text shown.
const std::string kHostileRaw = "\xE9</script><script>window.pwned=1;document.title='pwned'"
                                "</script><img src=x onerror=\"window.pwned=2\">&amp;";
// U+2028 is a line terminator in JavaScript source, so the page has to escape it wherever text
// sits inside script.
const std::string kLineSep = "line\xE2\x80\xA8sep.txt"; // U+2028

// Sets the disc's fields, then computes the check value after the volume serial, which differs for
// each disc through the current count. It then writes a content prologue from the disc header, the
// entries the callback emits and End(), and stores the content file before adding the disc to the
// base. The last argument of WriteContentFile is true for the second and fourth discs added, when
// Count is 1 and 3.
void AddDisc(TCDCBase& base, const std::string& name, const std::string& description,
             const std::function<void(ContentEntryWriter&)>& entries, std::uint32_t category = 3) {
    auto d = std::make_shared<TCDCDisc>(base.NewDiscNumber(), &base);
    d->Name = name;
    d->Description = description;
    d->SetCategory(category);
    d->VolumeSerial = 0x1234ABCDu + static_cast<std::uint32_t>(base.Count());
    d->UpdateCheckValue();
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, d->Header());
    ContentEntryWriter e(bytes);
    entries(e);
    e.End();
    WriteContentFile(d->ContentFile(), bytes, base.Count() % 2 == 1);
    base.AddDisc(d);
}

// Four discs: names in Windows-1252 and hostile ones, an archive, and one whose content file is
// cut short after its header.
std::string MakeFixture(const test::TempDir& dir) {
    const std::string cat = dir / "base.cdb";
    auto base = TCDCBase::Create(cat);
    // Disc 0 gets 11 entries. Rock holds five children, one of them the folder music with
    // music.mp3 inside. After Rock come the script-closing file, the U+2028 file, empty/ and
    // xabcx.
    AddDisc(*base, "Music & <b>more</b>", "songs of 2003", [](ContentEntryWriter& e) {
        e.BeginFolder("Rock", 0x2E6F6000u);
        e.File("song one.mp3", 4000000, 0x2E6F6000u);
        e.File("caf\xE9 au lait.MP3", 3000, 1);          // Windows-1252
        e.File("\xC3\xA9t\xE9.mp3", 1048576, 1);         // UTF-8 and a stray byte
        e.File("abc.txt", 10, 1, "a comment about mp3"); // matches by its comment
        e.BeginFolder("music", 1);                       // a hit hides what is inside
        e.File("music.mp3", 5, 1);
        e.EndFolder();
        e.EndFolder();
        e.File(kHostile, 77, 1);
        e.File(kLineSep, 12, 1);
        e.BeginFolder("empty", 1);
        e.EndFolder();
        e.File("xabcx", 1, 1);
    });
    // photos.zip is a folder carrying ArchiveComment(52318). The disc total therefore counts 52318
    // plus 2048 for a+b.txt, not the 200300 bytes listed inside the archive.
    AddDisc(
        *base, "Backup \xC4rger", "caf\xE9 disc",
        [](ContentEntryWriter& e) {
            e.BeginFolder("docs", 1);
            e.BeginFolder("photos.zip", 2, ArchiveComment(52318));
            e.BeginFolder("2009", 3);
            e.File("beach.jpg", 200000, 3);
            e.EndFolder();
            e.File("readme.txt", 300, 3);
            e.EndFolder();
            e.File("a+b.txt", 2048, 1);
            e.EndFolder();
        },
        1);
    // Disc 2 lists 50 files, track0.mp3 to track49.mp3, of 1000 to 1049 bytes.
    AddDisc(*base, "Cut short", "mp3 collection", [](ContentEntryWriter& e) {
        for (int i = 0; i < 50; ++i)
            e.File("track" + std::to_string(i) + ".mp3", 1000 + i, 1);
    });
    // Disc 3 takes kHostileRaw as its description. The run of 200 a's and the same name ending in
    // c give a backtracking regex such as (a+)+b a great many ways to try.
    AddDisc(*base, "Plain", kHostileRaw, [](ContentEntryWriter& e) {
        e.BeginFolder("K\xE2\x84\xAA", 1); // the Kelvin sign: "k" finds it
        e.File("\xC3\x89T\xC3\x89.ogg", 700, 1);
        e.EndFolder();
        e.File(std::string(200, 'a'), 1, 1); // hard for a backtracking matcher
        e.File(std::string(200, 'a') + "c", 1, 1);
    });
    base->Save();
    // The holder is kept in the disc's content file.
    base->UpdateDisc(base->Disc(3), [](TCDCDisc& d) { d.Holder = kHostileRaw; });
    // Disc 2's content file loses its entries: its header still reads, its content does not.
    const std::string cut = base->Disc(2).ContentFile();
    // The stored bytes go through PlainContentBytes before cutting, so the shortened file is
    // written in plain form, 200 bytes short.
    std::string bytes = PlainContentBytes(test::ReadFile(cut), cut);
    test::WriteFile(cut, bytes.substr(0, bytes.size() - 200));
    return cat;
}

// The bytes of disc block k of the page, unescaped and inflated; empty when there is none.
std::string DataBlock(const std::string& page, int k) {
    // A block opens with id="dk"> and ends at the next </script>. Inside it, '=' followed by a
    // digit d stands for back[d]: NUL, CR, '<' or '=' itself. The unescaped bytes are then a zlib
    // stream.
    const std::string open = "id=\"d" + std::to_string(k) + "\">";
    std::size_t from = page.find(open);
    if (from == std::string::npos)
        return {};
    std::size_t to = page.find("</script>", from);
    std::string packed;
    for (std::size_t i = from + open.size(); i < to; ++i) {
        if (page[i] == '=') {
            const char back[] = {'\0', '\r', '<', '='};
            packed += back[page[++i] - '0'];
        } else {
            packed += page[i];
        }
    }
    // uncompress needs its room fixed in advance. size starts at the 64 MiB capacity, comes back
    // as the real length, and resize applies it.
    std::string out(64u << 20, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// Parses the JSON index: the text between id="index"> and the following </script>.
nlohmann::json IndexOf(const std::string& page) {
    const std::string open = "id=\"index\">";
    std::size_t from = page.find(open);
    EXPECT_NE(from, std::string::npos);
    std::size_t to = page.find("</script>", from);
    return nlohmann::json::parse(page.substr(from + open.size(), to - from - open.size()));
}

// Exports the four-disc fixture and checks the result, the page's byte rules, the escaping of the
// title and texts, the JSON index and disc 0's compressed block. Disc 2, whose content file was
// cut, is the only unreadable disc, and its message starts with its name.
TEST(SiteExport, WritesOneAsciiPageWithEveryDiscAndNamesTheUnreadableOne) {
    test::TempDir dir;
    const std::string cat = MakeFixture(dir);
    auto base = TCDCBase::Create(cat);
    SiteExportOptions options;
    options.Texts = {{"found", "%d <found> \xE2\x80\xA8"}};
    options.Title = "My </title> discs";
    SiteExportResult r = ExportSite(*base, dir / "page.html", options);
    EXPECT_EQ(r.Discs, 4);
    ASSERT_EQ(r.Unreadable.size(), 1u);
    EXPECT_EQ(r.Unreadable[0].rfind("Cut short: ", 0), 0u) << r.Unreadable[0];

    const std::string page = test::ReadFile(dir / "page.html");
    EXPECT_EQ(r.PageBytes, page.size());
    // Outside the disc blocks only ASCII; inside them no byte the HTML parser would change.
    std::size_t blockEnd = 0;
    for (std::size_t at = page.find("type=\"application/octet-stream\""); at != std::string::npos;
         at = page.find("type=\"application/octet-stream\"", blockEnd)) {
        for (std::size_t i = blockEnd; i < at; ++i)
            ASSERT_LT(static_cast<unsigned char>(page[i]), 0x80) << "at " << i;
        const std::size_t start = page.find('>', at) + 1;
        blockEnd = page.find("</script>", start);
        ASSERT_NE(blockEnd, std::string::npos);
        for (std::size_t i = start; i < blockEnd; ++i) {
            const char c = page[i];
            ASSERT_TRUE(c != '\0' && c != '\r' && c != '<') << "at " << i;
        }
    }
    // The tail after the last block, up to the end of the page, must be ASCII too.
    for (std::size_t i = blockEnd; i < page.size(); ++i)
        ASSERT_LT(static_cast<unsigned char>(page[i]), 0x80) << "at " << i;
    // The title's < and > become &#60; and &#62;, so "</title>" cannot close the element.
    EXPECT_NE(page.find("<title>My &#60;/title&#62; discs</title>"), std::string::npos);
    EXPECT_NE(page.find("\"%d \\u003cfound\\u003e \\u2028\""), std::string::npos);
    EXPECT_EQ(page.find(kHostile), std::string::npos);
    // Markup from texts that are not UTF-8 is escaped too, and only the page's own script runs.
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("pwned'</script>"), std::string::npos);
    // The page's script is allowed by a sha256 hash in the content security policy. The
    // 'unsafe-inline' check only looks for that token right before style-src.
    EXPECT_NE(page.find("script-src 'sha256-"), std::string::npos);
    EXPECT_EQ(page.find("'unsafe-inline'; style-src"), std::string::npos);
    EXPECT_EQ(page.find("unsafe-eval"), std::string::npos);

    nlohmann::json index = IndexOf(page);
    ASSERT_EQ(index["discs"].size(), 4u);
    EXPECT_EQ(index["discs"][0]["name"], "Music & <b>more</b>");
    EXPECT_EQ(index["discs"][1]["name"], "Backup \xC3\x84rger");    // as the program shows it
    EXPECT_EQ(index["discs"][1]["nameRaw"], "Backup \xC3\x84rger"); // U+00C4: the byte C4
    EXPECT_TRUE(index["discs"][1]["nameRaw"].is_string());
    // nameRaw is null for disc 0, whose name is ASCII. It is a string for disc 1, whose stored
    // name holds a byte that is not UTF-8.
    EXPECT_TRUE(index["discs"][0]["nameRaw"].is_null());
    EXPECT_EQ(index["discs"][1]["size"], 52318 + 2048); // the archive at its own size
    // The unreadable disc stays in the index with unread set and with no tree and no block, while
    // its description from the catalogue is kept.
    EXPECT_TRUE(index["discs"][2]["unread"].get<bool>());
    EXPECT_TRUE(index["discs"][2]["tree"].is_null());
    EXPECT_TRUE(DataBlock(page, 2).empty());
    EXPECT_EQ(index["discs"][2]["descr"], "mp3 collection");
    EXPECT_EQ(index["discs"][0]["entries"], 11);
    // Each byte maps to the code point of the same value, so E9 becomes U+00E9 and ASCII bytes
    // stay as they are.
    std::string raw;
    for (unsigned char c : kHostileRaw)
        AppendUtf8(raw, c); // one character a byte
    EXPECT_EQ(index["discs"][3]["descrRaw"], raw);
    EXPECT_EQ(index["discs"][3]["holderRaw"], raw);
    // Names are stored once per disc, whatever their number.
    const std::string bytes = DataBlock(page, 0);
    EXPECT_NE(bytes.find(kHostile), std::string::npos);
    EXPECT_EQ(bytes.find(kHostile), bytes.rfind(kHostile));
}

// GenerateCatalogue writes two discs of 20 entries. The export may not target the catalogue file
// or any content-file name, even Disc7.cdc, which no disc uses, and the catalogue must stay
// unchanged. Disc index 5 is out of range and also throws.
TEST(SiteExport, RefusesTheCatalogueAndItsContentFilesAndKeepsThePageOnCancel) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 20;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    const std::string before = test::ReadFile(dir / "base.cdb");
    EXPECT_THROW(ExportSite(*base, dir / "base.cdb", {}), Error);
    EXPECT_THROW(ExportSite(*base, dir / "Disc1.cdc", {}), Error);
    EXPECT_THROW(ExportSite(*base, dir / "Disc7.cdc", {}), Error);
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), before);
    SiteExportOptions bad;
    bad.Discs = {5};
    EXPECT_THROW(ExportSite(*base, dir / "p.html", bad), Error);

    // When Cancelled returns true, the export stops and reports Cancelled, and the existing p.html
    // keeps its old content.
    test::WriteFile(dir / "p.html", "old");
    SiteExportCallbacks cancel;
    cancel.Cancelled = [] { return true; };
    EXPECT_TRUE(ExportSite(*base, dir / "p.html", {}, cancel).Cancelled);
    EXPECT_EQ(test::ReadFile(dir / "p.html"), "old");

    // Discs holds indexes, so {1} picks the second disc, and the index must report that disc's
    // Number.
    SiteExportOptions one;
    one.Discs = {1};
    one.Details = false;
    SiteExportResult r = ExportSite(*base, dir / "p.html", one);
    EXPECT_EQ(r.Discs, 1);
    nlohmann::json index = IndexOf(test::ReadFile(dir / "p.html"));
    ASSERT_EQ(index["discs"].size(), 1u);
    EXPECT_EQ(index["discs"][0]["number"], base->Disc(1).Number);
}

// --discs 0,3 chooses disc indexes 0 and 3, with 11 and 4 entries (the Kelvin-sign folder, its
// .ogg file and the two long a-names), hence 15. Language 1031 gives lang="de" and German texts.
// Exit status 1 marks a refused target or disc, and status 2 a missing argument.
TEST(SiteExportVerb, WritesTheChosenDiscsAndRefusesBadTargets) {
    test::TempDir dir;
    const std::string cat = MakeFixture(dir);
    test::CommandResult r = test::Cli({"--catalogue", cat, "export-site", dir / "two.html",
                                       "--discs", "0,3", "--no-details", "--language", "1031"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("2 discs with 15 entries exported to ", 0), 0u) << r.out;
    const std::string page = test::ReadFile(dir / "two.html");
    EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(page.find("\"found\":\"%d gefunden\""), std::string::npos);
    nlohmann::json index = IndexOf(page);
    ASSERT_EQ(index["discs"].size(), 2u);
    EXPECT_EQ(index["discs"][1]["name"], "Plain");

    const std::string before = test::ReadFile(cat);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "export-site", cat}).status, 1);
    EXPECT_EQ(test::ReadFile(cat), before);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "export-site", dir / "x.html", "--discs", "9"}).status,
              1);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "export-site"}).status, 2);
}

// ---- In the browser

std::string Driver() {
    // The Python driver that opens a page in headless Chromium, found relative to the test data
    // directory.
    return std::string(TAVREL_TEST_DATA) + "/../export/site_page_driver.py";
}

// Asks the shell whether chromium or chromium-browser is on PATH. Status 0 means one of them was
// found.
bool HaveChromium() {
    return test::Run({"/bin/sh", "-c", "command -v chromium || command -v chromium-browser"})
               .status == 0;
}

// Runs the driver on the page with the steps as JSON text and parses its output as an array
// holding one result per step. A failed run returns an empty array, so the callers' size checks
// fail instead of the parse throwing.
nlohmann::json Drive(const std::string& page, const nlohmann::json& steps) {
    test::CommandResult r = test::Run({"/usr/bin/env", "python3", Driver(), page}, steps.dump());
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return nlohmann::json::array();
    return nlohmann::json::parse(r.out);
}

using Hit = std::tuple<std::string, std::string, bool>; // disc, name, is a disc hit

// Percent-encodes every byte except ASCII letters, digits, '.', '-' and '_', in uppercase hex. For
// example, "a+b" becomes "a%2Bb", and each byte of a UTF-8 character gets its own escape.
std::string UrlEncode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// One search: the pattern, its type (plain, wildcard or regex) and optional size bounds as text,
// such as "1k" and "1m".
struct Query {
    std::string pattern, type, min, max;
};

// Each query runs twice. The search verb with --json gives the expected set of (disc, name,
// is-disc) hits, and the browser opens the page with the same query in its location hash. Sets are
// compared, so the order of hits does not matter. The further steps come after the queries, and
// their results are read at offsets from q, the number of queries.
TEST(SiteExportInBrowser, FindsWhatTheSearchVerbFindsAndOpensFolders) {
    if (!HaveChromium())
        GTEST_SKIP() << "chromium is not installed: the web page is not tried in a browser";
    test::TempDir dir;
    const std::string cat = MakeFixture(dir);
    const std::string page = dir / "catalogue.html";
    test::CommandResult made =
        test::Cli({"--catalogue", cat, "export-site", page, "--title", "Fixture"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The unreadable disc is reported on the verb's error output while the export still succeeds.
    EXPECT_NE(made.err.find("Cut short"), std::string::npos) << made.err;

    const Query queries[] = {
        {"*.mp3", "wildcard", "", ""},
        {"caf", "plain", "", ""},
        {"\\.MP3$", "regex", "", ""},
        {"a?c", "wildcard", "", ""},
        {"script", "plain", "", ""},
        {"*", "wildcard", "1k", "1m"},
        {"a+b", "wildcard", "", ""},
        {"caf\xC3\xA9", "plain", "", ""},
        {"\xC3\xA9t", "regex", "", ""},
        {"t\\xe9", "regex", "", ""},
        {"k", "plain", "", ""},
        {"\xC3\xA9T\xC3\xA9", "plain", "", ""},
        {"readme", "plain", "", ""},
        {"archive", "plain", "", ""},
        {"sep", "wildcard", "", ""},
        {"[", "regex", "", ""},
        // Wildcards the page matches on its own automaton, checked against the program's.
        {"a*a*a*a*a*a*a*a*a*a*a*a*c", "wildcard", "", ""},
        {"????????????????????b", "wildcard", "", ""},
        {"s?n*mp3", "wildcard", "", ""},
        {"*a?c*", "wildcard", "", ""},
        {"?\xC3\xa9t?", "wildcard", "", ""},
        {"k*g", "wildcard", "", ""},
        {"m*c*t", "wildcard", "", ""},
        {"r?c*o*.mp3", "wildcard", "", ""},
        {"caf?*mp3", "wildcard", "", ""},
        {"(r|m)*3", "wildcard", "", ""},
    };
    nlohmann::json steps = nlohmann::json::array();
    std::vector<std::set<Hit>> expected;
    // A search that exits with a non-zero status, like the invalid regex "[", expects no hits.
    for (const Query& q : queries) {
        std::vector<std::string> args = {"--catalogue", cat,    "search", q.pattern,
                                         "--type",      q.type, "--json"};
        // The hash mirrors the command-line options: q= and type=, plus min= and max= only when
        // they are set.
        std::string hash = "q=" + UrlEncode(q.pattern) + "&type=" + q.type;
        if (!q.min.empty()) {
            args.insert(args.end(), {"--min", q.min});
            hash += "&min=" + q.min;
        }
        if (!q.max.empty()) {
            args.insert(args.end(), {"--max", q.max});
            hash += "&max=" + q.max;
        }
        test::CommandResult s = test::Cli(args);
        std::set<Hit> hits;
        if (s.status == 0) {
            for (const auto& row : nlohmann::json::parse(s.out))
                hits.emplace(row["Disc"], row["Name"], row["IsDisc"]);
        }
        expected.push_back(hits);
        // One open step per query, so out[i] answers queries[i].
        steps.push_back({{"open", hash}});
    }
    // Open the first folder, then reveal a hit deep in the archive.
    const std::string waitFor = "const until = async (f) => { for (let i = 0; i < 500 && !f(); i++)"
                                " await new Promise(r => setTimeout(r, 20)); return f(); };";
    // Clicks the first disc row, waits for a folder toggle, opens it, and returns the names of the
    // first folder's children. until polls every 20 ms up to 500 times, about 10 seconds, and
    // returns the last value of f().
    steps.push_back(
        {{"eval", "(async () => { " + waitFor +
                      " document.querySelector('#discs tbody tr').click();"
                      " const b = await until(() => document.querySelector('#tree .toggle'));"
                      " b.click();"
                      " return Array.from(document.querySelectorAll('#tree > li > ul > li'),"
                      " li => li.dataset.name); })()"}});
    steps.push_back({{"open", "q=beach"}});
    // After q=beach, clicking the first hit must mark its row as the target and open each folder
    // on the way. The expected 3 matches the three folders above beach.jpg: docs, photos.zip and
    // 2009.
    steps.push_back(
        {{"eval", "(async () => { " + waitFor +
                      " document.querySelector('#results > li').click();"
                      " const t = await until(() => document.querySelector('.row.target'));"
                      " return t && t.closest('li').dataset.name + '|' +"
                      " document.querySelectorAll('#tree .toggle[aria-expanded=true]')"
                      ".length; })()"}});
    // The hostile name is one text node, and no script came from it.
    steps.push_back({{"open", "q=alert&type=plain"}});
    // Returns the number of script elements without a type attribute, the text of the hit's name,
    // the title, and window.pwned, which stays undefined unless script from the text ran.
    steps.push_back({{"eval", "document.querySelectorAll('script:not([type])').length + '|' + "
                              "document.querySelector('#results > li .name').textContent + '|' + "
                              "document.title + '|' + String(window.pwned)"}});
    // A description that is markup and not UTF-8: shown as text, and no script of it ran.
    steps.push_back({{"open", "q=pwned&type=plain"}});
    // Opens the disc hit for q=pwned, which matches its description. The description must contain
    // the markup as plain text, and no script or img other than #logo may appear.
    steps.push_back(
        {{"eval",
          "(async () => { " + waitFor +
              " const hit = document.querySelector('#results > li[data-kind=disc]');"
              " hit.click();"
              " await until(() => !document.getElementById('disc').hidden);"
              " return document.querySelectorAll('script:not([type])').length + '|' +"
              " document.querySelectorAll('img:not(#logo)').length + '|' +"
              " document.title + '|' + String(window.pwned) + '|' +"
              " document.getElementById('descr').textContent.includes('<img src=x'); })()"}});

    // The hits stand in columns under headers that sort them.
    steps.push_back({{"open", "q=*.mp3"}});
    // xs counts the distinct left offsets of a column across rows, so 1 means aligned. The third
    // header button sorts by data-size, first ascending and then descending, and a third click
    // restores the original order of names.
    steps.push_back(
        {{"eval",
          "(() => { const rows = Array.from(document.querySelectorAll('#results > li'));"
          " const xs = (sel) => new Set(rows.map(li => Math.round(li.querySelector(sel)"
          ".getBoundingClientRect().left))).size;"
          " const head = Array.from(document.querySelectorAll('#hit-head button'));"
          " const sizes = () => rows.length && Array.from(document.querySelectorAll("
          "'#results > li'), li => Number(li.dataset.size));"
          " const names = () => Array.from(document.querySelectorAll('#results > li'),"
          " li => li.dataset.name).join('/');"
          " const before = names();"
          " head[2].click(); const up = sizes();"
          " head[2].click(); const down = sizes();"
          " head[2].click(); const back = names() === before;"
          " const sorted = (a, f) => a.every((v, i) => i === 0 || f(a[i - 1], v));"
          " return [rows.length > 3, xs('.name'), xs('.path'), head.length,"
          " sorted(up, (a, b) => a <= b), sorted(down, (a, b) => a >= b), back].join('|'); })()"}});

    // An expression that runs away is stopped after the page's time limit, and the page answers
    // meanwhile: a search typed while it runs ends at once.
    steps.push_back({{"open", "q=(a%2B)%2Bb&type=regex"}, {"timeout", 30}});
    // The pattern in the hash is (a+)+b, URL-encoded, which runs into the page's time limit on the
    // long a-names. The step sets a new hash to start another run, waits until it is running plus
    // 300 ms, then types beach. It returns the milliseconds until that search has finished, a bar,
    // and the first hit's name.
    steps.push_back(
        {{"eval", "(async () => { " + waitFor +
                      " location.hash = 'q=(a%2B)%2Bb&type=regex&min=1';"
                      " await until(() => document.getElementById('results').dataset.state"
                      " === 'running');"
                      " await new Promise(r => setTimeout(r, 300));"
                      " const t0 = performance.now(), q = document.getElementById('q');"
                      " q.value = 'beach'; q.dispatchEvent(new Event('input'));"
                      " await until(() => document.getElementById('results').dataset.state"
                      " === 'done' && document.querySelector('#results > li'));"
                      " return Math.round(performance.now() - t0) + '|' +"
                      " document.querySelector('#results > li').dataset.name; })()"}});

    // Without DecompressionStream the page's own inflate unpacks the discs (last: for good).
    steps.push_back({{"open", "q=*.mp3"}, {"without", "DecompressionStream"}});

    // out must hold one result per step, in the order of the steps.
    nlohmann::json out = Drive(page, steps);
    ASSERT_EQ(out.size(), steps.size());
    bool failed = false;
    // For each query the page must be ready, finish within 10 s, make no network requests and
    // return exactly the verb's hits. failed records any mismatch for the screenshot below.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        const nlohmann::json& r = out[i];
        SCOPED_TRACE("pattern " + queries[i].pattern + " (" + queries[i].type + ")");
        EXPECT_TRUE(r["ready"].get<bool>());
        EXPECT_LT(r["ms"].get<int>(), 10000); // no pattern hangs the page
        EXPECT_TRUE(r["requests"].empty()) << r["requests"].dump();
        std::set<Hit> got;
        for (const auto& h : r["hits"])
            got.emplace(h["disc"], h["name"], h["kind"] == "disc");
        EXPECT_EQ(got, expected[i]) << r["hits"].dump();
        failed |= got != expected[i];
        // The invalid regex "[" must leave the page in its error state, matching the verb's
        // failure and its empty expected set.
        if (queries[i].pattern == "[") {
            EXPECT_EQ(r["state"], "error");
        }
    }
    // q is the index of the first step after the queries. The results read are q for the folder
    // children, q+2 for the beach target, q+4 for the script-closing name, q+6 for the markup
    // description, q+8 for the columns, q+9 for the runaway regex, q+10 for the replacing search
    // and q+11 for the page without DecompressionStream.
    const std::size_t q = std::size(queries);
    EXPECT_EQ(out[q]["value"], nlohmann::json::parse(R"(["song one.mp3","caf\u00e9 au lait.MP3",
                  "\u00c3\u00a9t\u00e9.mp3","abc.txt","music"])"));
    EXPECT_EQ(out[q + 2]["value"], "beach.jpg|3");
    EXPECT_EQ(out[q + 4]["value"], "1|" + kHostile + "|Fixture|undefined");
    EXPECT_EQ(out[q + 6]["value"], "1|0|Fixture|undefined|true");
    failed |= out[q + 2]["value"] != "beach.jpg|3" ||
              out[q + 4]["value"] != "1|" + kHostile + "|Fixture|undefined" ||
              out[q + 6]["value"] != "1|0|Fixture|undefined|true";
    {
        EXPECT_EQ(out[q + 8]["value"], "true|1|1|4|true|true|true");
        failed |= out[q + 8]["value"] != "true|1|1|4|true|true|true";
    }
    {
        // The runaway search must end in error with "longer than" in its count text. The replacing
        // search must finish under 3000 ms with beach.jpg as its first hit.
        const nlohmann::json& r = out[q + 9];
        EXPECT_TRUE(r["ready"].get<bool>());
        EXPECT_EQ(r["state"], "error");
        EXPECT_NE(r["count"].get<std::string>().find("longer than"), std::string::npos) << r.dump();
        EXPECT_LT(r["ms"].get<int>(), 15000); // the limit is 4 s
        const std::string replaced = out[q + 10]["value"].get<std::string>();
        EXPECT_LT(std::stoi(replaced), 3000) << replaced; // not after the limit
        EXPECT_EQ(replaced.substr(replaced.find('|')), "|beach.jpg");
        failed |= r["state"] != "error";
    }
    {
        // Compared with expected[0], the verb's hits for *.mp3.
        const nlohmann::json& r = out[q + 11];
        std::set<Hit> got;
        for (const auto& h : r["hits"])
            got.emplace(h["disc"], h["name"], h["kind"] == "disc");
        EXPECT_EQ(got, expected[0]) << "without DecompressionStream: " << r.dump();
        failed |= got != expected[0];
    }
    // On any failure the page is opened once more on *.mp3. A screenshot and a copy of the page
    // are then left in the build directory.
    if (failed || ::testing::Test::HasFailure()) {
        const std::string shot = std::string(TAVREL_BUILD_DIR) + "/site_page_failure.png";
        Drive(page, nlohmann::json::array({{{"open", "q=*.mp3"}}, {{"screenshot", shot}}}));
        test::Run({"/bin/cp", page, std::string(TAVREL_BUILD_DIR) + "/site_page_failure.html"});
        ADD_FAILURE() << "screenshot kept in " << shot;
    }
}

} // namespace
} // namespace tavrel
