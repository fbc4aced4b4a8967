// How "set NAME door open|closed" reaches the drive: the door hook first, the ioctl when the hook
// cannot help, and every failure with its reason.
#include "platform/Mci.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// /dev/null stands for the drive: it opens, and the tray ioctls fail on it (ENOTTY), so a
// success proves that the ioctl was not tried.
struct HookCase {
    const char* name;
    DoorOutcome outcome;
    unsigned result;
    const char* reasonHas;
};

TEST(MciDoorHook, DecidesBeforeTheIoctl) {
    const std::vector<HookCase> cases = {
        {"done", {DoorOutcome::Kind::Done, {}}, 0, ""},
        {"failed",
         {DoorOutcome::Kind::Failed, "cannot unmount: target is busy"},
         MCIERR_HARDWARE,
         "target is busy"},
        {"unavailable: the ioctl tries",
         {DoorOutcome::Kind::Unavailable, "no system bus"},
         MCIERR_HARDWARE,
         "cannot eject /dev/null"},
    };
    for (const HookCase& c : cases) {
        std::vector<std::string> nodes;
        MciInterpreter mci([](char) { return std::string("/dev/null"); },
                           [&](const std::string& node, DoorMove move) {
                               nodes.push_back(node +
                                               (move == DoorMove::Open ? " open" : " close"));
                               return c.outcome;
                           });
        ASSERT_EQ(mci.Send("open d: type cdaudio alias X shareable wait"), 0u) << c.name;
        EXPECT_EQ(mci.Send("set X door open wait"), c.result) << c.name;
        EXPECT_NE(mci.LastError().find(c.reasonHas), std::string::npos)
            << c.name << ": " << mci.LastError();
        EXPECT_EQ(nodes, std::vector<std::string>{"/dev/null open"}) << c.name;
        EXPECT_EQ(mci.Send("close X wait"), 0u);
        EXPECT_EQ(mci.LastError(), "") << "a success clears the reason";
    }
}

TEST(MciDoorHook, WithoutAHookTheIoctlFailureIsExplained) {
    MciInterpreter mci([](char) { return std::string("/dev/null"); });
    ASSERT_EQ(mci.Send("open d: alias X"), 0u);
    EXPECT_EQ(mci.Send("set X door closed"), MCIERR_HARDWARE);
    EXPECT_NE(mci.LastError().find("cannot close /dev/null"), std::string::npos) << mci.LastError();
}

// A node the user may not open still reaches the hook (the disk service may move its door); the
// ioctl's turn then reports why the node did not open.
TEST(MciDoorHook, ANodeThatDoesNotOpenStillReachesTheHook) {
    DoorOutcome answer{DoorOutcome::Kind::Done, {}};
    int calls = 0;
    MciInterpreter mci([](char) { return std::string("/nonexistent/sr0"); },
                       [&](const std::string&, DoorMove) {
                           ++calls;
                           return answer;
                       });
    ASSERT_EQ(mci.Send("open d: alias X"), 0u);
    EXPECT_EQ(mci.Send("set X door open"), 0u);
    answer = {DoorOutcome::Kind::Unavailable, {}};
    EXPECT_EQ(mci.Send("set X door open"), MCIERR_HARDWARE);
    EXPECT_NE(mci.LastError().find("cannot open /nonexistent/sr0"), std::string::npos)
        << mci.LastError();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mci.Send("close X"), 0u);

    MciInterpreter plain([](char) { return std::string("/nonexistent/sr0"); });
    EXPECT_EQ(plain.Send("open d: alias X"), MCIERR_DEVICE_OPEN);
}

} // namespace
} // namespace tavrel
