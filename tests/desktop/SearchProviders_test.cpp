// The desktop's search providers over a private session bus: the stand-alone provider started by
// the bus from a service file, called with dbus-send the way GNOME Shell and KRunner call it; its
// hits against `tavrel-cli search`; activation starting the desktop program (a stand-in that
// writes down its arguments).

#include "desktop/ProviderSearch.h"
#include "desktop/ShelfFixture.h"
#include "support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrel {
namespace {

// The provider binary as the build leaves it. SetUp skips every test here when it is not
// executable, and otherwise copies it into the bin folder.
const std::string kProvider = std::string(TAVREL_BUILD_DIR) + "/tavrel-search-provider";

// The strings of a dbus-send --print-reply answer, in order.
std::vector<std::string> Strings(const std::string& reply) {
    // Each match starts right after the 8 characters of `string "`. The value ends at the first
    // quote that closes a line, so a quote inside a value stays part of it, and a bare quote is
    // the fallback end.
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = reply.find("string \"", pos)) != std::string::npos) {
        pos += 8;
        std::size_t end = reply.find("\"\n", pos);
        if (end == std::string::npos)
            end = reply.find('"', pos);
        out.push_back(reply.substr(pos, end - pos));
        // The next search starts just past the closing quote, so one value is never read twice.
        pos = end + 1;
    }
    return out;
}

// The dictionaries of an aa{sv} answer whose values are strings: a new one begins where a key
// comes again.
std::vector<std::map<std::string, std::string>> Dicts(const std::string& reply) {
    std::vector<std::map<std::string, std::string>> out;
    std::vector<std::string> s = Strings(reply);
    // Strings come in key, value pairs. For id,1:a,name,x,id,1:b the second "id" is already in the
    // first map, so it opens a second map: [{id:1:a, name:x}, {id:1:b}].
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        if (out.empty() || out.back().count(s[i]))
            out.emplace_back();
        out.back()[s[i]] = s[i + 1];
    }
    return out;
}

class SearchProviders : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the provider there is nothing to test; this skips the test rather than failing
        // it.
        if (::access(kProvider.c_str(), X_OK) != 0)
            GTEST_SKIP() << "tavrel-search-provider is not built (no Qt)";
        catalogue = data / "base.cdb";
        test::WriteShelfCatalogue(catalogue);
        // The provider beside a stand-in for the desktop program.
        std::filesystem::copy_file(kProvider, bin / "tavrel-search-provider");
        // The script named tavrel writes one argument per line to args.part and then renames that
        // file to args. WaitForArgs therefore only ever sees a complete file.
        test::WriteFile(bin / "tavrel", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (bin / "args") +
                                            ".part'\nmv '" + (bin / "args.part") + "' '" +
                                            (bin / "args") + "'\n");
        ::chmod((bin / "tavrel").c_str(), 0755);
        // The session bus finds services in $XDG_DATA_HOME/dbus-1/services/.
        std::filesystem::create_directories(bus / "dbus-1/services");
        // The service file lets the bus start the provider on the first call to its name, pointed
        // at the fixture catalogue. It must exist before StartBus, whose child reads it through
        // XDG_DATA_HOME.
        test::WriteFile(bus / "dbus-1/services/org.tavrel.Tavrel.SearchProvider.service",
                        "[D-BUS Service]\nName=org.tavrel.Tavrel.SearchProvider\nExec=" +
                            (bin / "tavrel-search-provider") + " --catalogue " + catalogue + "\n");
        StartBus();
    }

    void TearDown() override {
        // The daemon is -1 until StartBus forks, so a skipped SetUp has nothing to stop.
        if (daemon > 0) {
            // The provider the bus started, then the bus.
            auto r = Send("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          {"string:org.tavrel.Tavrel.SearchProvider"});
            // The number follows the 7 characters of "uint32 " in the printed reply.
            auto at = r.out.find("uint32 ");
            if (r.status == 0 && at != std::string::npos)
                ::kill(static_cast<pid_t>(std::stol(r.out.substr(at + 7))), SIGTERM);
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
    }

    void StartBus() {
        int fds[2];
        // The child's stdout becomes the write end of this pipe, so the address the daemon prints
        // arrives here.
        ASSERT_EQ(::pipe(fds), 0);
        daemon = ::fork();
        // --nofork keeps the daemon in the forked process, so TearDown can signal and reap that
        // same PID. If exec fails, _exit(127) closes the pipe and the read below ends with an
        // empty address.
        if (daemon == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::setenv("XDG_DATA_HOME", bus.Path().c_str(), 1);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string address;
        char c;
        // Only the first line is the address; reading stops at the newline or at EOF.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(fds[0]);
        // ASSERT in a void helper only returns from StartBus, but it marks the test failed.
        // Setting DBUS_SESSION_BUS_ADDRESS then sends every later dbus-send to this private bus.
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    test::CommandResult Send(const std::string& dest, const std::string& path,
                             const std::string& method, const std::vector<std::string>& args) {
        // The 20-second reply timeout leaves room for the bus to start the provider on the first
        // call.
        std::vector<std::string> argv{
            "/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=20000",
            "--dest=" + dest,     path,        method};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::Run(argv);
    }
    test::CommandResult Gnome(const std::string& method, const std::vector<std::string>& args) {
        // GNOME Shell's SearchProvider2 interface, at the provider's own object path.
        return Send("org.tavrel.Tavrel.SearchProvider", "/org/tavrel/Tavrel/SearchProvider",
                    "org.gnome.Shell.SearchProvider2." + method, args);
    }
    test::CommandResult KRunner(const std::string& method, const std::vector<std::string>& args) {
        // KRunner's interface lives at the object path /runner.
        return Send("org.tavrel.Tavrel.SearchProvider", "/runner", "org.kde.krunner1." + method,
                    args);
    }

    // What `tavrel-cli search WORDS` finds: the names and the disc numbers.
    std::vector<std::pair<std::string, std::string>> CliHits(const std::string& words) {
        // The same hit limit the provider uses, so both lists can be compared item by item.
        auto r = test::Cli({"--catalogue", catalogue, "search", words, "--json", "--limit",
                            std::to_string(kProviderHitLimit)});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::pair<std::string, std::string>> hits;
        for (const auto& row : nlohmann::json::parse(r.out)) {
            // A disc row is named by its Disc field and an entry row by its Name. DiscIndex counts
            // from 0, so index 0 gives the "1" that starts an id such as
            // "1:Music/Live/concert.flac".
            bool disc = row["IsDisc"].get<bool>();
            hits.emplace_back(disc ? row["Disc"].get<std::string>()
                                   : row["Name"].get<std::string>(),
                              std::to_string(row["DiscIndex"].get<int>() + 1));
        }
        return hits;
    }

    std::string WaitForArgs() {
        // 100 tries of 100 ms each wait about 10 seconds. The sentinel text makes a failed
        // EXPECT_EQ show that the program never ran.
        for (int i = 0; i < 100; ++i) {
            if (::access((bin / "args").c_str(), F_OK) == 0)
                return test::ReadFile(bin / "args");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "<not started>";
    }

    // data holds the catalogue, bin holds the provider copy, the script and its args file, and bus
    // serves as XDG_DATA_HOME for the daemon.
    test::TempDir data, bin, bus;
    std::string catalogue;
    pid_t daemon = -1;
};

TEST_F(SearchProviders, GnomeShellGetsTheHitsOfTheCommandLine) {
    // The words cover a folder name, a wildcard, a disc name, a plain word and one that matches
    // nothing.
    for (std::string words : {"Live", "*.txt", "Holiday", "sunset", "nothing-like-this"}) {
        auto ids = Gnome("GetInitialResultSet", {"array:string:" + words});
        ASSERT_EQ(ids.status, 0) << ids.err;
        std::vector<std::string> idList = Strings(ids.out);
        auto want = CliHits(words);
        ASSERT_EQ(idList.size(), want.size()) << words;
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(idList[i].substr(0, idList[i].find(':')), want[i].second) << words;
        // With no hits there are no metas to ask for.
        if (idList.empty())
            continue;
        std::string joined;
        for (const auto& id : idList)
            joined += (joined.empty() ? "" : ",") + id;
        auto metas = Gnome("GetResultMetas", {"array:string:" + joined});
        ASSERT_EQ(metas.status, 0) << metas.err;
        auto m = Dicts(metas.out);
        ASSERT_EQ(m.size(), want.size()) << metas.out;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(m[i]["id"], idList[i]);
            EXPECT_EQ(m[i]["name"], want[i].first) << words;
            // rfind with position 0 only matches at the start, so this tests that the description
            // begins with the disc's number and quoted name.
            EXPECT_EQ(m[i]["description"].rfind("Disc " + want[i].second + " '", 0), 0u);
            EXPECT_EQ(m[i]["gicon"], "tavrel");
        }
    }

    // Only one entry holds "concert", which fixes both its id and its full description.
    auto ids = Strings(Gnome("GetInitialResultSet", {"array:string:concert"}).out);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], "1:Music/Live/concert.flac");
    auto metas = Dicts(Gnome("GetResultMetas", {"array:string:" + ids[0]}).out);
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0]["description"], "Disc 1 'Holiday 2009' \xC2\xB7 Music/Live \xC2\xB7 "
                                       "lent to Ann until 2026-12-24");
    // Two words are one pattern, as on the command line.
    EXPECT_EQ(Strings(Gnome("GetSubsearchResultSet",
                            {"array:string:" + ids[0], "array:string:Holiday,2009"})
                          .out)
                  .size(),
              CliHits("Holiday 2009").size());

    // ActivateResult takes the id, the search terms and a timestamp, here 0.
    ASSERT_EQ(
        Gnome("ActivateResult", {"string:" + ids[0], "array:string:concert", "uint32:0"}).status,
        0);
    // The script prints one argument per line: the option, the end-of-options marker, then the id.
    EXPECT_EQ(WaitForArgs(), "--show-entry\n--\n1:Music/Live/concert.flac\n");
}

TEST_F(SearchProviders, KRunnerGetsTheSameHitsAndRunsThem) {
    // KRunner gets its query as one string, not as an array of terms.
    auto r = KRunner("Match", {"string:*.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto want = CliHits("*.txt");
    ASSERT_FALSE(want.empty());
    // Per match: id, text, icon, then the properties "actions" (no strings) and "subtext".
    std::vector<std::string> s = Strings(r.out);
    // Six strings per match, because "actions" has an empty value that prints no string.
    ASSERT_EQ(s.size(), want.size() * 6) << r.out;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // s[i*6] is the id, s[i*6+1] the text and s[i*6+5] the subtext value; the icon at +2 is
        // not checked.
        EXPECT_EQ(s[i * 6].substr(0, s[i * 6].find(':')), want[i].second);
        EXPECT_EQ(s[i * 6 + 1], want[i].first);
        EXPECT_EQ(s[i * 6 + 3], "actions");
        EXPECT_EQ(s[i * 6 + 4], "subtext");
        EXPECT_EQ(s[i * 6 + 5].rfind("Disc " + want[i].second + " '", 0), 0u);
    }
    EXPECT_EQ(KRunner("Actions", {}).status, 0);
    // Run takes a match id and an action id, here empty.
    ASSERT_EQ(KRunner("Run", {"string:" + s[0], "string:"}).status, 0);
    EXPECT_EQ(WaitForArgs(), "--show-entry\n--\n" + s[0] + "\n");
}

TEST_F(SearchProviders, ActivationStartsOnlyWhatWasHandedOut) {
    // One search, so that the provider runs and has handed out ids.
    auto ids = Strings(Gnome("GetInitialResultSet", {"array:string:concert"}).out);
    ASSERT_EQ(ids.size(), 1u);
    // Option-like strings, a real entry that no search returned, malformed ids, a 100000-character
    // id and an id with a trailing suffix.
    const std::string hostile[] = {
        "-stylesheet=/tmp/evil.qss",
        "--show-entry",
        "-platform",
        "--",
        "x",
        "1:Music/Live/setlist.txt", // a real entry, but never handed out
        "1:sunset.jpg",
        "2:..",
        std::string(100000, 'a'),
        "1:Music/Live/concert.flac%00",
    };
    for (const auto& id : hostile) {
        SCOPED_TRACE(id.substr(0, 40));
        // Each call must be answered without a D-Bus error, for both interfaces, even when nothing
        // is started.
        EXPECT_EQ(Gnome("ActivateResult", {"string:" + id, "array:string:x", "uint32:0"}).status,
                  0);
        EXPECT_EQ(KRunner("Run", {"string:" + id, "string:"}).status, 0);
    }
    // Calls are answered in order: once a later activation started the program, the hostile ones
    // before it would have too.
    ASSERT_EQ(
        Gnome("ActivateResult", {"string:" + ids[0], "array:string:concert", "uint32:0"}).status,
        0);
    // The script overwrites args on every run, so only the valid id's arguments may show up here.
    EXPECT_EQ(WaitForArgs(), "--show-entry\n--\n" + ids[0] + "\n");
}

TEST(EntryId, NamesAnyBytesInPrintableAscii) {
    // The cases are an empty path, a plain path, 15 bytes holding a space, a percent sign, a
    // newline, a control byte and a byte above 0x7F, and a negative disc number.
    const EntryLocation cases[] = {
        {1, ""},
        {12, "Music/Live/concert.flac"},
        {3, std::string("caf\xE9 100%/a b\n\x01", 15)},
        {-4, "../.."},
    };
    for (const auto& where : cases) {
        std::string id = EncodeEntryId(where);
        // Encoded ids hold only 0x21 to 0x7E: no space, no control byte, no byte above 0x7E.
        for (char c : id)
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << id;
        // Decoding must give back exactly the disc number and the path bytes.
        auto back = DecodeEntryId(id);
        ASSERT_TRUE(back) << id;
        EXPECT_EQ(back->DiscNumber, where.DiscNumber);
        EXPECT_EQ(back->Path, where.Path);
    }
    // Rejected: empty, no path, no number, no colon, a cut-off escape, a non-hex escape, a raw
    // space and a number too large.
    for (std::string bad : {"", "x:", ":a", "1", "1:%4", "1:%zz", "1:a b", "99999999999:a"})
        EXPECT_FALSE(DecodeEntryId(bad)) << bad;
}

} // namespace
} // namespace tavrel
