/*
 * Tests the search engine: wildcard-to-expression conversion and NameMatcher for plain, wildcard
 * and regular-expression patterns. The matcher checks cover case folding, names that are not
 * UTF-8, first-match spans, literal extraction and the choice between the automaton and the
 * compiled engine. Further tests cover size-limit helpers, search history, and the tree walk
 * against a recursive reference. FindItems runs over generated catalogues for progress, unreadable
 * discs, cancelling, invalid expressions and texts from a language file. Each catalogue test
 * generates its catalogue in a temporary directory and opens it with TCDCBase::Create.
 */
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"
#include "support/TestSupport.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The cases show the rules. "*" becomes ".*" and "?" becomes ".?", so "?" may match nothing. ".",
// "+" and backslash are escaped. "()[]^$|" pass through unchanged. In "?.*", the dot is escaped
// and the star expanded.
TEST(WildcardToRegExpr, FollowsTheFiveSteps) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"*.mp3", ".*\\.mp3"},      {"a?c", "a.?c"}, {"a+b", "a\\+b"},   {"a\\b", "a\\\\b"},
        {"(x)[y]^$|", "(x)[y]^$|"}, {"", ""},        {"?.*", ".?\\..*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardToRegExpr(c.in), c.out) << c.in;
}

// Matching is unanchored and ignores case. "a?c" hits "ac" because "?" may be empty, and hits
// "xabcx" because the match may start anywhere. Plain text treats "." and "(" literally, and an
// empty plain pattern matches every name.
TEST(NameMatcher, MatchesAsTheRulesSay) {
    struct Case {
        ExprType type;
        const char* pattern;
        const char* name;
        bool hit;
    } cases[] = {
        {ExprType::Wildcard, "a?c", "abc", true},
        {ExprType::Wildcard, "a?c", "ac", true},
        {ExprType::Wildcard, "a?c", "xabcx", true},
        {ExprType::Wildcard, "*.txt", "a.txt.old", true},
        {ExprType::Wildcard, "*.txt", "atxt", false},
        {ExprType::Wildcard, "a+b", "a+b", true},
        {ExprType::Wildcard, "a+b", "aab", false},
        {ExprType::Wildcard, "SONG", "my song.mp3", true},
        {ExprType::Regex, "read.?me", "README.txt", true},
        {ExprType::Regex, "^a.b$", "a\nb", true}, // dot matches line breaks
        {ExprType::Regex, "x|y", "why", true},
        {ExprType::Regex, "^$", "", true},
        {ExprType::Plain, "music", "MyMusic.mp3", true},
        {ExprType::Plain, "a.c", "abc", false},
        {ExprType::Plain, "(", "a(b", true},
        {ExprType::Plain, "", "anything", true},
        {ExprType::Plain, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89.doc", true}, // été / ÉTÉ
        {ExprType::Regex, "caf\xC3\xA9", "CAF\xC3\x89", true},
        // Names that are not UTF-8 (Windows-1252 "café") match by bytes, without errors.
        {ExprType::Wildcard, "caf?.mp3", "caf\xE9.mp3", true},
        {ExprType::Regex, "^caf.$", "CAF\xE9", true},
        {ExprType::Plain, "CAF\xE9", "caf\xE9", true},
        {ExprType::Plain, "\xE9", "caf\xC3\xA9", false},
        // The Kelvin sign folds to k in the engine; plain text agrees.
        {ExprType::Plain, "k", "\xE2\x84\xAA", true},
        {ExprType::Wildcard, "kb",
         "\xE2\x84\xAA"
         "B",
         true},
    };
    for (const auto& c : cases) {
        NameMatcher m(c.type, c.pattern);
        EXPECT_EQ(m.Match(c.name), c.hit)
            << static_cast<int>(c.type) << " " << c.pattern << " on " << c.name;
    }
}

// Wildcards run their own way (idle "?" dropped, several stretches on the automaton) but must
// find what their expression finds on the backtracking engine, which is how they always matched.
TEST(NameMatcher, WildcardsFindWhatTheirExpressionFinds) {
    // Regex syntax such as "(a|b)" and "{2}" appears in patterns because wildcards pass it
    // through. "\\*x" becomes a literal backslash, ".*", then x.
    const std::vector<std::string> patterns = {
        "a?c",        "?a",         "a?",       "??",      "*",       "**",     "?*?",
        "a*b",        "a*?b",       "a??b*c",   "*.mp3",   "*a*a*c",  "a?b?c",  "K*s",
        "\xC3\xA9*t", "?\xC3\xA9?", "a+*.b",    "(a|b)*c", "[ab]?c",  "a{2}*b", "^a*",
        "a*$",        "\\*x",       "caf?.mp3", "?b?",     "a*?*b??", "",
    };
    const std::vector<std::string> names = {
        "",
        "a",
        "ac",
        "abc",
        "xaxbxcx",
        "aab",
        "ba",
        "cab",
        "song.mp3",
        "a.mp3.old",
        "\xE2\x84\xAA"
        "bS",
        "\xC3\x89T",
        "caf\xE9.mp3",
        "a+x.b",
        "a\\b",
        "a\nb\nc",
        "\xE9"
        "ab\xE9"
        "c",
        "\xFF"
        "a\xFF"
        "b",
        "bbbc",
        "aaab",
        "x\xC3\xA9x\xE9t",
        "abab",
        "aacb",
        "zzz",
        "a?b*c",
        "\\x",
    };
    std::vector<std::string> all = names;
    // And a few hundred generated names over the characters the patterns use.
    const std::string alphabet[] = {"a", "b", "c", ".", "+", "\xC3\xA9", "\xE9", "K", "\n"};
    // A fixed-seed linear congruential step yields the same names on every run. The first draw
    // sets a length of 0 to 8, and each later draw picks one symbol.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
        std::string n;
        seed = seed * 1103515245u + 12345u;
        for (std::uint32_t k = (seed >> 16) % 9; k > 0; --k) {
            seed = seed * 1103515245u + 12345u;
            n += alphabet[(seed >> 16) % std::size(alphabet)];
        }
        all.push_back(n);
    }
    // The reference is the same pattern converted by WildcardToRegExpr and run as a regular
    // expression. Both Match and the presence of FirstMatch must agree with it on every name.
    for (const std::string& p : patterns) {
        NameMatcher wildcard(ExprType::Wildcard, p);
        NameMatcher reference(ExprType::Regex, WildcardToRegExpr(p));
        for (const std::string& n : all) {
            EXPECT_EQ(wildcard.Match(n), reference.Match(n))
                << "\"" << p << "\" on \"" << n << "\"";
            EXPECT_EQ(wildcard.FirstMatch(n).has_value(), reference.Match(n)) << p << " on " << n;
        }
    }
    // The runs that take the automaton, and those that keep the compiled engine.
    EXPECT_FALSE(NameMatcher(ExprType::Wildcard, "*.mp3").Automaton());
    EXPECT_FALSE(NameMatcher(ExprType::Wildcard, "????????????????????b").Automaton());
    EXPECT_FALSE(NameMatcher(ExprType::Wildcard, "*?song?*").Automaton());
    EXPECT_TRUE(NameMatcher(ExprType::Wildcard, "a*a*c").Automaton());
    EXPECT_TRUE(NameMatcher(ExprType::Wildcard, "a??b").Automaton());
    // Expression still reports the converted text when a pattern runs on the compiled engine.
    EXPECT_EQ(NameMatcher(ExprType::Wildcard, "*.mp3").Expression(), ".*\\.mp3");
    // Where the first match is, for the preview.
    auto span = NameMatcher(ExprType::Wildcard, "b*d").FirstMatch("abcdbd!");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->Position, 1u);
    EXPECT_EQ(span->Length, 5u);
}

// Patterns that made the backtracking engine try every way of placing their parts: each ends
// in well under a second now (they took from seconds to minutes).
TEST(NameMatcher, WildcardsMatchInLinearTime) {
    // Runs of "a" with no "b" or "c" force every pattern to fail, the case that made backtracking
    // explode.
    const std::string as(200, 'a');
    const std::string long_(20000, 'a');
    const char* patterns[] = {"a*a*a*a*a*a*a*a*a*a*a*a*c", "????????????????????b",
                              "a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?c",
                              "*a*?*a*?*a*?*a*?*a*?*a*?*c", "a*(a|b)*a*a*a*a*a*a*a*a*a*c"};
    const auto start = std::chrono::steady_clock::now();
    for (const char* p : patterns) {
        NameMatcher m(ExprType::Wildcard, p);
        // One Scratch, built from the matcher, is reused across all calls on that matcher.
        NameMatcher::Scratch scratch(m);
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(m.Match(as, scratch)) << p;
        EXPECT_FALSE(m.Match(long_, scratch)) << p;
        // Appending "bc" gives each pattern the final b or c it needs, so all of them must now
        // match.
        EXPECT_TRUE(m.Match(as + "bc", scratch)) << p;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0); // about 0.05 s; a backtracking run takes minutes
}

// The engine's own message reaches Error's text. Wildcards pass parentheses through, so "a(b" is
// unbalanced there too.
TEST(NameMatcher, InvalidExpressionRaisesTheEngineText) {
    try {
        NameMatcher m(ExprType::Wildcard, "a(b");
        FAIL() << "compiled";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("parenthesis"), std::string::npos) << e.what();
    }
    EXPECT_THROW(NameMatcher(ExprType::Regex, "[abc"), Error);
}

TEST(NameMatcher, KeepsUpperCasePlainPatternAndFindsFirstMatch) {
    NameMatcher plain(ExprType::Plain, "m\xC3\xBCsic");
    // The plain pattern is stored upper-cased.
    EXPECT_EQ(plain.Pattern(), "M\xC3\x9CSIC");
    auto span = plain.FirstMatch("my M\xC3\x9CSIC");
    ASSERT_TRUE(span);
    // Position and Length count bytes: "my " is 3 bytes, and the match spans the 6 bytes of the
    // upper-cased pattern.
    EXPECT_EQ(span->Position, 3u);
    EXPECT_EQ(span->Length, 6u);
    NameMatcher re(ExprType::Regex, "o+");
    span = re.FirstMatch("foo bar");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->Position, 1u);
    // "o+" is greedy, so in "foo bar" it takes both o's from index 1.
    EXPECT_EQ(span->Length, 2u);
}

// The literal is text that appears in the pattern's required part. "abc?d" yields "ab" because c
// is optional and breaks the run. Alternation, the (?x) flag, escapes and zero-count repeats yield
// "". "[xyz]abc(def)?" yields "abc", between a class and an optional group.
TEST(NameMatcher, LiteralIsOnlyTakenWhenItIsNecessary) {
    struct Case {
        ExprType type;
        const char* pattern;
        const char* literal;
    } cases[] = {
        {ExprType::Wildcard, "*.mp3", ".mp3"},
        {ExprType::Regex, "read.?me", "read"},
        {ExprType::Plain, "README", "README"},
        {ExprType::Regex, "abc?d", "ab"},
        {ExprType::Regex, "ab|cd", ""},
        {ExprType::Regex, "(?x)r e a d", ""},
        {ExprType::Regex, "\\x41bc", ""},
        {ExprType::Regex, "ab{0}cd", ""},
        {ExprType::Regex, "[xyz]abc(def)?", "abc"},
        {ExprType::Plain, "desk", "de"},
        {ExprType::Regex, "a*", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameMatcher(c.type, c.pattern).Literal(), c.literal) << c.pattern;
}

// Unit 2 multiplies by 1048576 and unit 1 by 1024. 3000 × 1048576 needs 64 bits, and (0, 0) throws
// Error.
TEST(SizeLimits, AreInclusiveAndOptional) {
    EXPECT_EQ(Find_GetMinSize(1, 2), 1048576);
    EXPECT_EQ(Find_GetMaxSize(3000, 2), 3000LL * 1048576); // beyond 32 bits
    EXPECT_EQ(Find_GetMinSize(5, 1), 5120);
    EXPECT_THROW(Find_GetMinSize(0, 0), Error);
    // Both bounds are inclusive: a size equal to either limit is neither too small nor too large.
    SizeLimits l{1048576, 1048576};
    EXPECT_FALSE(l.TooSmall(1048576));
    EXPECT_FALSE(l.TooLarge(1048576));
    EXPECT_TRUE(l.TooSmall(1048575));
    EXPECT_TRUE(l.TooLarge(1048577));
    // A default SizeLimits rejects no size, down to negative values and up to INT64_MAX.
    SizeLimits none;
    EXPECT_FALSE(none.TooSmall(-5));
    EXPECT_FALSE(none.TooLarge(INT64_MAX));
    // With both limits switched on, a minimum of 10 above a maximum of 9 blocks the search. With
    // the maximum off, the same numbers are allowed.
    EXPECT_FALSE(FindSizeLimitsAllowSearch(true, 10, true, 9));
    EXPECT_TRUE(FindSizeLimitsAllowSearch(true, 10, false, 9));
}

// "MUSIC" replaces "Music" rather than adding a second entry. After the 101 further entries, the
// oldest two ("Music" and "p0") are dropped, leaving p1 to p100.
TEST(SearchHistory, KeepsTheLast100IgnoringCase) {
    std::vector<std::string> h;
    AddToSearchHistory(h, "Music");
    AddToSearchHistory(h, "MUSIC");
    EXPECT_EQ(h.size(), 1u);
    for (int i = 0; i < 101; ++i)
        AddToSearchHistory(h, "p" + std::to_string(i));
    ASSERT_EQ(h.size(), 100u);
    EXPECT_EQ(h.front(), "p1");
    EXPECT_EQ(h.back(), "p100");
}

// A small tree: the pruning rules.
std::shared_ptr<DiscContent> MusicTree() {
    DiscContentBuilder b;
    b.BeginFolder("music", 0, "");      // 1, head 2
    b.AddFile("music.mp3", 100, 0, ""); // 3
    b.EndFolder();
    b.BeginFolder("small", 0, "");    // 4, head 5
    b.AddFile("tiny.mp3", 10, 0, ""); // 6
    b.EndFolder();
    b.BeginFolder("big", 0, "");        // 7, head 8
    b.AddFile("huge.mp3", 5000, 0, ""); // 9
    b.AddFile("mid.mp3", 1000, 0, "");  // 10
    b.EndFolder();
    b.AddFile("top.mp3", 1000, 0, "tagged"); // 11
    return b.Finish();
}

// Runs both walk implementations and requires identical hit lists before returning them.
std::vector<RecIndex> Walk(const DiscContent& c, ExprType t, const char* p, SizeLimits l = {}) {
    NameMatcher m(t, p);
    std::vector<RecIndex> fast, plain;
    SearchDiscContent(c, m, l, fast);
    SearchDiscContentPlain(c, m, l, plain);
    EXPECT_EQ(fast, plain) << p;
    return fast;
}

TEST(ContentWalk, FolderHitIsListedOnceAndNotEntered) {
    auto c = MusicTree();
    // Folder 1 matches "music", so it is listed and music.mp3 (3) inside it is not.
    EXPECT_EQ(Walk(*c, ExprType::Plain, "music"), (std::vector<RecIndex>{1}));
    // "*.mp3" matches no folder name, so every folder is entered and only files are listed.
    EXPECT_EQ(Walk(*c, ExprType::Wildcard, "*.mp3"), (std::vector<RecIndex>{3, 6, 9, 10, 11}));
    // The empty pattern lists the top-level entries only.
    EXPECT_EQ(Walk(*c, ExprType::Plain, ""), (std::vector<RecIndex>{1, 4, 7, 11}));
    // The comment is searched too.
    EXPECT_EQ(Walk(*c, ExprType::Plain, "tagged"), (std::vector<RecIndex>{11}));
}

// Folder sizes here are the sums of their files: 100, 10 and 6000.
TEST(ContentWalk, SizeLimitsPruneSmallFolders) {
    auto c = MusicTree();
    // "small" (10 bytes) is not entered; "big" (6000) is too large but entered.
    EXPECT_EQ(Walk(*c, ExprType::Wildcard, "*.mp3", {50, 2000}),
              (std::vector<RecIndex>{3, 10, 11}));
    // "music" (100) and "small" (10) are below 1000 and skipped. "big" is too large but entered,
    // where only mid.mp3 fits. top.mp3 is also exactly 1000.
    EXPECT_EQ(Walk(*c, ExprType::Wildcard, "*", {1000, 1000}), (std::vector<RecIndex>{10, 11}));
    // Only "big" reaches 6000. It is not a hit, so it is entered, but its files (5000 and 1000)
    // are too small, so nothing is listed.
    EXPECT_EQ(Walk(*c, ExprType::Wildcard, "*.mp3", {6000, kNoMaxSize}), (std::vector<RecIndex>{}));
}

// An independent reading of the walk: recursion over the lists by Next and Child.
void Reference(const DiscContent& c, RecIndex head, const NameMatcher& m, const SizeLimits& l,
               std::vector<RecIndex>& out) {
    // Each list starts at the record after its head. A too-small entry is skipped without
    // descending. A hit on name or comment is listed and not entered. Other folders, including
    // too-large ones, are entered.
    for (RecIndex i = c.Rec(head).Next; i != kNoRec; i = c.Rec(i).Next) {
        const TCDCFileRec& r = c.Rec(i);
        if (l.TooSmall(r.Size))
            continue;
        if (!l.TooLarge(r.Size) && (m.Match(c.Name(r)) || m.Match(c.Comment(r)))) {
            out.push_back(i);
            continue;
        }
        if (r.IsFolder())
            Reference(c, r.Child, m, l, out);
    }
}

TEST(ContentWalk, AgreesWithARecursiveWalkOnAGeneratedCatalogue) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 2;
    // Two discs of 20000 entries give enough nesting and names for the fixed patterns to hit.
    o.entriesPerDisc = 20000;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    struct Case {
        ExprType type;
        const char* pattern;
    } cases[] = {{ExprType::Wildcard, "*.mp3"}, {ExprType::Regex, "read.?me"},
                 {ExprType::Plain, "README"},   {ExprType::Wildcard, "music*.?"},
                 {ExprType::Regex, "^cd[12]$"}, {ExprType::Plain, "photos"},
                 {ExprType::Wildcard, "*9.*"},  {ExprType::Regex, "(live|demo)_"},
                 {ExprType::Plain, "scan"},     {ExprType::Wildcard, "data"}};
    // The limits cover none, minimum only, both, and maximum only.
    SizeLimits limits[] = {{}, {1 << 20, kNoMaxSize}, {1000, 1 << 20}, {kNoMinSize, 5000}};
    for (int d = 0; d < base->Count(); ++d) {
        // The tree must be loaded before Tree() is read.
        base->Disc(d).EnsureContent();
        const DiscContent& c = base->Disc(d).Tree();
        for (const auto& k : cases) {
            NameMatcher m(k.type, k.pattern);
            for (const auto& l : limits) {
                std::vector<RecIndex> want, fast;
                Reference(c, DiscContent::Root, m, l, want);
                SearchDiscContent(c, m, l, fast);
                EXPECT_EQ(fast, want) << k.pattern << " min " << l.MinSize << " max " << l.MaxSize;
            }
        }
    }
}

TEST(FindItems, ListsDiscHitsThenContentInOrderAndCountsUnreadableDiscs) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 4;
    o.entriesPerDisc = 3000;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    // Disc 1 is unmarked and so skipped. Removing Disc3.cdc makes disc index 2 unreadable, which
    // the summary counts.
    base->Disc(1).SearchMark = false;
    std::remove((dir.Path() + "Disc3.cdc").c_str()); // disc index 2 is not loaded yet
    FoundItems results;
    std::vector<int> progress;
    SearchCallbacks cb;
    cb.Progress = [&](const SearchProgress& p) { progress.push_back(p.Position); };
    cb.Threads = 2;
    SearchRequest req;
    req.Text = "*Disc*";
    auto out = FindItems(*base, req, results, cb);
    EXPECT_EQ(out.UnsearchedDiscs, 1);
    EXPECT_NE(out.Summary.find("1 disc(s) could not be searched"), std::string::npos);
    // The positions equal index × 100 / 4 for the three marked discs 0, 2 and 3.
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 75}));
    // Every marked disc matches by its description; disc 2 contributes that only.
    int lastDisc = -1;
    std::vector<int> discHits;
    for (const auto& r : results.Rows()) {
        // Rows stay grouped in ascending disc index even though two threads search.
        EXPECT_GE(r.DiscIndex, lastDisc);
        lastDisc = r.DiscIndex;
        if (r.IsDisc)
            discHits.push_back(r.DiscIndex);
    }
    EXPECT_EQ(discHits, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(out.Found, static_cast<int>(results.size()));
    // rfind from position 0 checks that the summary starts with the total text.
    EXPECT_EQ(out.Summary.rfind("Total " + std::to_string(out.Found) + " item(s) found! ", 0), 0u);
}

TEST(FindItems, InvalidExpressionLeavesTheResultsAlone) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 1;
    o.entriesPerDisc = 10;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    FoundItems results;
    SearchRequest req;
    req.Text = "";
    // An empty pattern lists top-level entries, so the results are non-empty before the failing
    // search.
    FindItems(*base, req, results);
    std::size_t before = results.size();
    ASSERT_GT(before, 0u);
    std::vector<std::string> history;
    req.Text = "a(b";
    EXPECT_THROW(FindItems(*base, req, results, {}, &history), Error);
    EXPECT_EQ(results.size(), before);
    // The history records the text even though the search threw.
    EXPECT_EQ(history, (std::vector<std::string>{"a(b"}));
}

TEST(FindItems, CancelKeepsTheHitsSoFarInOrder) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 6;
    o.entriesPerDisc = 2000;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    FoundItems results;
    SearchCallbacks cb;
    int asked = 0;
    // Cancelled answers true from its second call on, so the search stops after some discs.
    cb.Cancelled = [&] { return ++asked >= 2; };
    cb.Texts.SearchCancel = [] { return std::string("stopped"); };
    SearchRequest req;
    req.Text = "*.mp3";
    auto out = FindItems(*base, req, results, cb);
    EXPECT_TRUE(out.Cancelled);
    // The cancel text is appended after a CR LF line break.
    EXPECT_EQ(out.StatusSuffix, "\r\nstopped");
    EXPECT_LT(results.size(), 6u * 2000u);
    int last = -1;
    for (const auto& r : results.Rows()) {
        EXPECT_GE(r.DiscIndex, last);
        last = r.DiscIndex;
    }
    // Rows found before the stop stay in disc order, and the last disc (index 5) is never reached.
    EXPECT_LT(last, 5);
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST(FindItems, ProgressTextsComeFromTheCallerAndTheLanguage) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 100;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    // search_for formats the pattern, search_status appends the hit count to the caption,
    // search_proc formats the disc name, and search_cancel is the stop text.
    test::WriteFile(dir / "lang.ini", "[MESSAGES]\nsearch_for=Find %s\nsearch_status=: %d\n"
                                      "search_proc=In %s\nsearch_cancel=Stop\n");
    LoadLanguageFile(dir / "lang.ini");
    SearchCallbacks cb;
    cb.Texts = LanguageSearchTexts();
    std::string prefix;
    std::vector<SearchProgress> seen;
    cb.Started = [&](const std::string& p) { prefix = p; };
    cb.Progress = [&](const SearchProgress& p) { seen.push_back(p); };
    SearchRequest req;
    req.Text = "readme";
    req.Type = ExprType::Plain;
    FoundItems results;
    auto out = FindItems(*base, req, results, cb);
    // A plain pattern is reported upper-cased, as NameMatcher stores it.
    EXPECT_EQ(out.Pattern, "README");
    ASSERT_EQ(seen.size(), 2u);
    // Two discs give two progress reports, and the second is at 50 percent.
    EXPECT_EQ(seen[1].PercentText, " 50 %");
    EXPECT_EQ(seen[1].Found, out.Found);
    EXPECT_NE(seen[1].Info.find(base->Disc(1).Name), std::string::npos);
    EXPECT_EQ(prefix, "Find README");
    EXPECT_EQ(seen[1].Caption, "Find README: " + std::to_string(out.Found));
    EXPECT_EQ(seen[1].Info, "In " + base->Disc(1).Name);
    // Unloading keeps these texts from reaching later tests.
    UnloadLanguage();
}

} // namespace
} // namespace tavrel
