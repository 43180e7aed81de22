// The reasons for ports that did not open, as the windows and kuv-tool show
// them.
#include "KuvPlus/IoData/PortReasons.h"
#include "common/ProtoKuvIntf.h"

#include <gtest/gtest.h>

namespace kuv::test {
namespace {

intptr_t Text(const char* text) { return reinterpret_cast<intptr_t>(text); }

TEST(PortReasons, KeepsPortNoticesOneLineEach) {
    TPortReasons reasons;
    EXPECT_FALSE(reasons.Take(WM_PROTO_STATUS, 2, kStatusScanningPort));
    EXPECT_TRUE(reasons.Empty());
    EXPECT_TRUE(reasons.Take(WM_PROTO_PORT_ERROR, 0, Text("a: no such port")));
    EXPECT_TRUE(reasons.Take(WM_PROTO_PORT_ERROR, 2, Text("c: in use by another program")));
    EXPECT_TRUE(reasons.Take(WM_PROTO_PORT_ERROR, 0, Text("a: access denied")));
    EXPECT_EQ(reasons.For(0), "a: access denied") << "the latest";
    EXPECT_EQ(reasons.For(1), "");
    EXPECT_EQ(reasons.Text(), "COM1: a: no such port\nCOM3: c: in use by another program\nCOM1: a: access denied");
    EXPECT_EQ(reasons.Text(1), "COM1: a: no such port\n(2 more)");
    reasons.Clear();
    EXPECT_EQ(reasons.Text(), "");
}

// A port the system refuses this user (not one another program holds) is
// what makes the window add how to join the serial devices' group.
TEST(PortReasons, TellAPortRefusedToThisUser) {
    TPortReasons reasons;
    EXPECT_FALSE(reasons.AccessDenied());
    reasons.Take(WM_PROTO_PORT_ERROR, 0, Text("/dev/ttyUSB0: in use by another program (Device or resource busy)"));
    reasons.Take(WM_PROTO_PORT_ERROR, 1, Text("/dev/ttyUSB1: no such port"));
    EXPECT_FALSE(reasons.AccessDenied());
    reasons.Take(WM_PROTO_PORT_ERROR, 2, Text("/dev/ttyS0: access denied (Permission denied)"));
    EXPECT_TRUE(reasons.AccessDenied());
    reasons.Clear();
    EXPECT_FALSE(reasons.AccessDenied());
}

}  // namespace
}  // namespace kuv::test
