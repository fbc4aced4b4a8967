// What the command line prints: every JSON read back by a strict parser, text safe for a
// terminal, and the search's --count and --limit.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Generator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrel {
namespace {

using Json = nlohmann::ordered_json; // keeps the key order, to compare layouts

// A catalogue of two generated discs and one disc of awkward names: empty folders closing at
// several levels, deep nesting, names that are not UTF-8, control characters and quotes.
struct OddCatalogue {
    test::TempDir dir;
    std::string file = dir / "base.cdb";

    OddCatalogue() {
        GeneratorOptions o;
        o.discs = 2;
        o.entriesPerDisc = 300;
        GenerateCatalogue(dir.Path(), o);
        auto base = TCDCBase::Create(file);
        // A third disc, index 2 in the verbs below, built by hand rather than generated.
        auto d = std::make_shared<TCDCDisc>(3, base.get());
        // ESC and BEL bytes in the name and CR LF at its end: escaped in text, kept in JSON.
        d->Name = "Odd \x1b]0;pwn\x07 disc\r\n";
        // 0xE9 alone is not UTF-8. The JSON checks below expect it as C3 A9.
        d->Description = "caf\xE9 \"quoted\" \\";
        d->UpdateCheckValue();
        std::string bytes;
        FieldWriter w(bytes);
        WriteContentPrologue(w, d->Header());
        ContentEntryWriter e(bytes);
        // Folder a holds only an empty folder, so after.mp3 follows two folders closing at once.
        e.BeginFolder("a", 1);
        e.BeginFolder("empty", 1);
        e.EndFolder();
        e.EndFolder();
        e.File("after.mp3", 10, 1); // the entry that used to lose its comma
        e.BeginFolder("b", 1);
        // b/c/d closes three levels in a row.
        e.BeginFolder("c", 1);
        e.BeginFolder("d", 1);
        e.EndFolder();
        e.EndFolder();
        e.EndFolder();
        e.BeginFolder("x", 1);
        e.EndFolder();
        // 2000 nested folders named n, with one file at the bottom.
        for (int i = 0; i < 2000; ++i)
            e.BeginFolder("n", 1);
        e.File("deep.mp3", 5, 1);
        for (int i = 0; i < 2000; ++i)
            e.EndFolder();
        e.File("caf\xE9.mp3", 7, 1, "comment \x01");
        e.File("\x1b]0;pwn\x07.mp3", 8, 1);
        e.File("two\nlines\r.mp3", 9, 1);
        e.File("tab\there \"q\" back\\slash \x7f del \xC2\x9B csi.mp3", 11, 1);
        // Left open at End(). The JSON below expects it with an empty Entries array.
        e.BeginFolder("trailing empty", 1);
        e.End();
        WriteContentFile(d->ContentFile(), bytes, false);
        base->AddDisc(d);
        base->Save();
    }
};

Json Parse(const std::string& text) {
    Json j = Json::parse(text); // strict: raises on anything that is not JSON, or not UTF-8
    return j;
}

// Terminal text: no control character but the tab and the line end, no C1 control.
void ExpectTerminalSafe(const std::string& text) {
    // Tab, newline and bytes from 0x20 up pass, but DEL does not. A C2 followed by 80 to 9F is the
    // UTF-8 form of a C1 control.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(u >= 0x20 || u == '\t' || u == '\n') << "byte " << int(u) << " at " << i;
        EXPECT_NE(u, 0x7F);
        if (u == 0xC2 && i + 1 < text.size()) {
            auto v = static_cast<unsigned char>(text[i + 1]);
            EXPECT_FALSE(v >= 0x80 && v <= 0x9F) << "C1 control at " << i;
        }
    }
}

TEST(CliOutput, EveryJsonIsValidAndExact) {
    OddCatalogue c;
    for (const char* disc : {"0", "1", "2"}) {
        auto r = test::Cli({"--catalogue", c.file, "tree", disc, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        Json j = Parse(r.out);
        // On all three discs the tree JSON must be exactly nlohmann's compact dump plus a newline.
        EXPECT_EQ(j.dump() + "\n", r.out) << "compact, as nlohmann-json writes it";
    }
    Json t = Parse(test::Cli({"--catalogue", c.file, "tree", "2", "--json"}).out);
    const Json& e = t["Entries"];
    // The ten top-level entries: a, after.mp3, b, x, n, the four odd files and trailing empty.
    ASSERT_EQ(e.size(), 10u);
    // The empty folder inside a has an empty array, not a missing key.
    EXPECT_EQ(e[0]["Entries"][0]["Entries"], Json::array());
    EXPECT_EQ(e[1]["Name"], "after.mp3");
    // The raw 0xE9 byte comes out as UTF-8, which the strict parser needs anyway.
    EXPECT_EQ(e[5]["Name"], "caf\xC3\xA9.mp3");
    EXPECT_EQ(e[5]["Comment"], "comment \x01");
    EXPECT_EQ(e[6]["Name"], "\x1b]0;pwn\x07.mp3") << "JSON keeps control characters";
    EXPECT_EQ(e[9]["Entries"], Json::array());

    // Four option sets, each with four patterns, including one without hits and one in UTF-8.
    // Every output must be laid out as dump(1).
    for (std::vector<std::string> extra :
         {std::vector<std::string>{}, {"--sort", "name"}, {"--names-only"}, {"--limit", "0"}}) {
        for (const char* pattern : {"*", "*.mp3", "zzqq", "caf\xC3\xA9"}) {
            std::vector<std::string> args = {"--catalogue", c.file, "search", pattern, "--json"};
            args.insert(args.end(), extra.begin(), extra.end());
            auto r = test::Cli(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Json j = Parse(r.out);
            EXPECT_EQ(j.dump(1) + "\n", r.out) << "laid out as dump(1): " << pattern;
        }
    }
    Json rows = Parse(test::Cli({"--catalogue", c.file, "search", "*.mp3", "--json"}).out);
    std::vector<std::string> names;
    for (const auto& row : rows)
        if (row["DiscIndex"] == 2)
            names.push_back(row["Name"]);
    // Search keeps the disc's tree order, with deep.mp3 found below its 2000 folders.
    EXPECT_EQ(names,
              (std::vector<std::string>{"after.mp3", "deep.mp3", "caf\xC3\xA9.mp3",
                                        "\x1b]0;pwn\x07.mp3", "two\nlines\r.mp3",
                                        "tab\there \"q\" back\\slash \x7f del \xC2\x9B csi.mp3"}));

    Json info = Parse(test::Cli({"--catalogue", c.file, "info", "--json"}).out);
    EXPECT_EQ(info["Discs"][2]["Name"], "Odd \x1b]0;pwn\x07 disc\r\n");
    EXPECT_EQ(info["Discs"][2]["Description"], "caf\xC3\xA9 \"quoted\" \\");
}

TEST(CliOutput, TextShowsControlCharactersEscaped) {
    OddCatalogue c;
    auto tree = test::Cli({"--catalogue", c.file, "tree", "2"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    ExpectTerminalSafe(tree.out);
    // A text line is path, tab, size. Control bytes show as \xNN or as \n and \r.
    EXPECT_NE(tree.out.find("\\x1b]0;pwn\\x07.mp3\t8\n"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("two\\nlines\\r.mp3\t9\n"), std::string::npos);
    // An empty folder's path ends in a slash and has size 0.
    EXPECT_NE(tree.out.find("a/empty/\t0\n"), std::string::npos);
    auto search = test::Cli({"--catalogue", c.file, "search", "*.mp3"});
    ASSERT_EQ(search.status, 0) << search.err;
    ExpectTerminalSafe(search.out);
    // The tab shows as \t, DEL as \x7f and the C1 pair C2 9B as \x9b. Quotes and the backslash
    // stay as they are.
    EXPECT_NE(search.out.find("tab\\there \"q\" back\\slash \\x7f del \\x9b csi.mp3\t11\t"),
              std::string::npos);
    EXPECT_NE(search.out.find("caf\xC3\xA9.mp3"), std::string::npos) << "accents stay";
    auto info = test::Cli({"--catalogue", c.file, "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    ExpectTerminalSafe(info.out);
    EXPECT_NE(info.out.find("Odd \\x1b]0;pwn\\x07 disc\\r\\n\n"), std::string::npos) << info.out;
}

TEST(CliOutput, SearchCountAndLimit) {
    OddCatalogue c;
    auto all = test::Cli({"--catalogue", c.file, "search", "*.mp3"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::size_t lines = std::count(all.out.begin(), all.out.end(), '\n');
    ASSERT_GT(lines, 6u);
    auto count = test::Cli({"--catalogue", c.file, "search", "*.mp3", "--count"});
    EXPECT_EQ(count.out, std::to_string(lines) + "\n");
    auto limited = test::Cli({"--catalogue", c.file, "search", "*.mp3", "--limit", "3"});
    // The first three lines of the full output, cut after the third newline.
    EXPECT_EQ(
        limited.out,
        all.out.substr(0, all.out.find('\n', all.out.find('\n', all.out.find('\n') + 1) + 1) + 1));
    // The stderr summary counts only the rows printed.
    EXPECT_EQ(limited.err.rfind("Total 3 item(s) found! ", 0), 0u) << limited.err;
    EXPECT_EQ(test::Cli({"--catalogue", c.file, "search", "*.mp3", "--count", "--limit", "2"}).out,
              "2\n");
    // A negative or non-numeric limit is a usage error.
    EXPECT_EQ(test::Cli({"--catalogue", c.file, "search", "x", "--limit", "-1"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", c.file, "search", "x", "--limit", "many"}).status, 2);
}

} // namespace
} // namespace tavrel
