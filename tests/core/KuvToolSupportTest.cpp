// kuv-tool --trace and kuv-tool support against the ECU simulator: the
// program as built, run as a workshop script would, with its own home
// folder (so its own history and settings).
#include "KuvToolProcess.h"

#include <set>

namespace kuv::test {
namespace {

class KuvToolSupportTest : public KuvToolProcess {
protected:
    std::set<std::string> ZipNames(const std::string& zip) {
        EXPECT_TRUE(home.Shell("unzip -tq '" + zip + "' >/dev/null")) << "unzip -t failed on " << zip;
        EXPECT_TRUE(home.Shell("unzip -Z1 '" + zip + "' >names.txt"));
        std::set<std::string> names;
        std::istringstream in(home.Read("names.txt"));
        for (std::string line; std::getline(in, line);) names.insert(line);
        return names;
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(KuvToolSupportTest, TraceOfARefusedConnection) {
    sim->Refuse(ecusim::TSimMatch::Command(ecusim::kCmdConnect));
    const std::string trace = home.File("refused.txt");
    EXPECT_EQ(Run("read --port COM1 --out " + home.File("unit.ini") + " --trace " + trace), 1) << err;
    const std::string text = home.Read("refused.txt");
    EXPECT_TRUE(Contains(text, "KUV protocol trace (ProtoKuv ")) << text;
    EXPECT_TRUE(Contains(text, "port  COM1 opened")) << text;
    EXPECT_TRUE(Contains(text, "01 00 3A 3B")) << text;
    EXPECT_TRUE(Contains(text, "refused (reason 0x10)")) << text;
}

TEST_F(KuvToolSupportTest, TraceOfATimeOutAndItsRetry) {
    sim->Silence(ecusim::TSimMatch::Item(ecusim::kCodeConnectStatus), 1);
    EXPECT_EQ(Run("param get --port COM1 --trace " + home.File("trace.txt")), 0) << err;
    const std::string text = home.Read("trace.txt");
    EXPECT_TRUE(Contains(text, "<-    (nothing)")) << text;
    EXPECT_TRUE(Contains(text, "time-out, retry 1 of 5")) << text;
    EXPECT_TRUE(Contains(text, "disconnect")) << text;
}

TEST_F(KuvToolSupportTest, SupportFileOfAUnitWithAndWithoutHistory) {
    // No history yet: the unit is named, no snapshot parts.
    const std::string first = home.File("first.zip");
    ASSERT_EQ(Run("support --port COM1 --out " + first), 0) << err;
    std::set<std::string> names = ZipNames(first);
    for (const char* part : {"versions.txt", "ports.txt", "trace.txt", "unit.txt"}) EXPECT_TRUE(names.count(part)) << part;
    EXPECT_FALSE(names.count("snapshot.ini"));
    EXPECT_FALSE(names.count("snapshot-defaults.txt"));
    // The list on standard output names what went in.
    for (const std::string& name : names) EXPECT_TRUE(Contains(out, name)) << name << "\n" << out;

    // After a read the history holds the unit: its snapshot goes in.
    ASSERT_EQ(Run("read --port COM1 --out " + home.File("unit.ini")), 0) << err;
    const std::string second = home.File("second.zip");
    ASSERT_EQ(Run("support --out " + second), 0) << err;
    names = ZipNames(second);
    EXPECT_TRUE(names.count("snapshot.ini"));
    EXPECT_TRUE(names.count("snapshot-defaults.txt"));
    EXPECT_TRUE(names.count("KUV-Plus.ini"));
    // Nothing but the listed parts, whatever lies on the disk.
    const std::set<std::string> allowed = {"versions.txt", "ports.txt", "trace.txt", "unit.txt", "snapshot.ini",
                                           "snapshot-defaults.txt", "KUV-Plus.ini", "KUV-Update.ini",
                                           "KUV-Update.http"};
    for (const std::string& name : names) EXPECT_TRUE(allowed.count(name)) << name;
}

TEST_F(KuvToolSupportTest, UnwritableFileSaysWhy) {
    EXPECT_EQ(Run("support --out " + home.File("no-such-folder/s.zip")), 2);
    EXPECT_TRUE(Contains(err, "no-such-folder/s.zip")) << err;
}

}  // namespace
}  // namespace kuv::test
