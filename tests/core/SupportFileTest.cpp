// The support file from the data module connected to the simulated unit:
// exactly the listed parts, checked with unzip; a unit without history
// gives no snapshot parts; a library without the support entry no trace; a
// file that cannot be written says why and leaves nothing behind.
#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/SupportFile.h"
#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/SupportZip/SupportZip.h"
#include "ProtoKuv/ProtoSupport.h"
#include "SimDataModule.h"
#include "common/FileUtil.h"
#include "common/Version.h"

#include <algorithm>
#include <set>

namespace kuv::test {
namespace {

class SupportFileTest : public SimDataModuleTest {
protected:
    // The module again, over the same object, with the library's support
    // entry as a bound library brings it.
    void WithSupportEntry() {
        data.reset();
        TStreamDatiSetup setup = TestSetup(program, documents);
        setup.protocolObject = &proto;
        setup.protoSupport = &proto::ProtoSupportTable();
        data = std::make_unique<TStreamDati>(ui, setup);
        data->LoadDataMessages();
    }

    // Connects as the main window does, so that the module knows the unit.
    void ConnectAsTheProgram() {
        TEcuConnection connection(*data);
        TEcuConnection::TListener listener;
        ASSERT_EQ(connection.Connect(0, 0, listener), TConnectCode::Ok);
    }

    // The names in the zip, as unzip lists them; the archive tested first.
    std::set<std::string> ZipNames(const std::string& zip) {
        EXPECT_TRUE(documents.Shell("unzip -tq '" + zip + "' >/dev/null")) << "unzip -t failed on " << zip;
        EXPECT_TRUE(documents.Shell("unzip -Z1 '" + zip + "' >names.txt"));
        std::set<std::string> names;
        std::string text = documents.Read("names.txt");
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            names.insert(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return names;
    }
    std::string Unzipped(const std::string& zip, const std::string& name) {
        EXPECT_TRUE(documents.Shell("unzip -p '" + zip + "' '" + name + "' >part.txt"));
        return documents.Read("part.txt");
    }
};

TEST_F(SupportFileTest, HoldsExactlyTheListedParts) {
    WithSupportEntry();
    ConnectAsTheProgram();
    if (HasFatalFailure()) return;
    ASSERT_EQ(data->TakeSnapshot(kEventConnect), "");
    sim->Refuse(ecusim::TSimMatch::Item(ecusim::kCodeRunState));
    int value = 0;
    EXPECT_FALSE(proto.ReadItem(MakeDescriptor(ecusim::kCodeRunState, false, false, false, 0), &value));
    // What the file takes from the disk, and what it must leave there.
    program.Write("KUV-Update.ini", "[Settings]\nServer=http://updates.example\n");
    program.Write("KUV-Update.http", "GET list.txt\n");
    program.Write("Notes.txt", "not for the distributor");
    documents.Write("KUV-Plus/Private.txt", "not for the distributor");

    const std::vector<TSupportPart> parts = CollectSupportParts(*data, {"KUV-Plus", "6.4.2"});
    const std::string zip = documents.File("support.zip");
    ASSERT_EQ(WriteSupportZip(zip, parts), "");

    EXPECT_EQ(ZipNames(zip), (std::set<std::string> {"versions.txt", "ports.txt", "trace.txt", "unit.txt",
                                                     "snapshot.ini", "snapshot-defaults.txt", "KUV-Plus.ini",
                                                     "KUV-Update.ini", "KUV-Update.http"}));
    const std::string versions = Unzipped(zip, "versions.txt");
    EXPECT_NE(versions.find("KUV-Plus " KUV_VERSION "\nProtoKuv " KUV_VERSION), std::string::npos) << versions;
    EXPECT_NE(versions.find("Qt: 6.4.2"), std::string::npos) << versions;
    EXPECT_NE(Unzipped(zip, "trace.txt").find("refused (reason 0x10)"), std::string::npos);
    EXPECT_NE(Unzipped(zip, "ports.txt").find("COM1: open in this program, unit connected"), std::string::npos);
    const std::string unit = Unzipped(zip, "unit.txt");
    EXPECT_NE(unit.find("identifier: " + data->GetEcuIdText()), std::string::npos) << unit;
    EXPECT_NE(unit.find("firmware: " + data->UnitFirmware), std::string::npos) << unit;
    EXPECT_EQ(Unzipped(zip, "snapshot.ini"), data->ConfigurationText());
    EXPECT_EQ(Unzipped(zip, "KUV-Update.http"), "GET list.txt\n");
    // The list the user sees names every part.
    const std::string list = SupportPartList(parts);
    for (const TSupportPart& part : parts) EXPECT_NE(list.find(part.Name), std::string::npos) << part.Name;
}

TEST_F(SupportFileTest, UnitWithoutHistoryGivesNoSnapshotParts) {
    WithSupportEntry();
    ConnectAsTheProgram();
    if (HasFatalFailure()) return;
    const std::string zip = documents.File("support.zip");
    ASSERT_EQ(WriteSupportZip(zip, CollectSupportParts(*data, {"kuv-tool", "none"})), "");
    const std::set<std::string> names = ZipNames(zip);
    EXPECT_TRUE(names.count("unit.txt"));
    EXPECT_FALSE(names.count("snapshot.ini"));
    EXPECT_FALSE(names.count("snapshot-defaults.txt"));
    EXPECT_NE(Unzipped(zip, "unit.txt").find("no snapshot in the history"), std::string::npos);
}

TEST_F(SupportFileTest, LibraryWithoutTheSupportEntryGivesNoTrace) {
    ConnectAsTheProgram();  // no support entry handed to the module
    if (HasFatalFailure()) return;
    const std::vector<TSupportPart> parts = CollectSupportParts(*data, {"KUV-Plus", "6.4.2"});
    auto has = [&](const std::string& name) {
        return std::any_of(parts.begin(), parts.end(), [&](const TSupportPart& p) { return p.Name == name; });
    };
    EXPECT_FALSE(has("trace.txt"));
    EXPECT_FALSE(has("ports.txt"));
    EXPECT_TRUE(has("versions.txt"));
    EXPECT_NE(parts.front().Content.find("version unknown"), std::string::npos) << parts.front().Content;
}

TEST_F(SupportFileTest, FailedWriteSaysWhyAndLeavesNothing) {
    const std::string zip = documents.File("missing-folder/support.zip");
    const std::string why = WriteSupportZip(zip, CollectSupportParts(*data, {"KUV-Plus", "6.4.2"}));
    EXPECT_NE(why.find(zip), std::string::npos) << why;
    EXPECT_FALSE(FileExists(zip));
}

}  // namespace
}  // namespace kuv::test
