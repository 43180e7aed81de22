// The built library as the main program sees it: loaded by file name, its
// two exports and the optional support entry and nothing else, the object's defaults and setter ranges.
#include "PtyFixture.h"

#include "common/FileUtil.h"
#include "common/platform/DynamicLibrary.h"

#include <elf.h>

#include <cstring>
#include <functional>
#include <set>

using namespace kuv;
using namespace kuv::test;

namespace {

// Both the symbol scan and the loading test use this one built file, so the exports checked are
// those of the library that is actually loaded.
const std::string kLibraryPath = KUV_BIN_DIR "/libProtoKuv.so";

// Names of the defined global and weak symbols of a 64-bit ELF shared
// object's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string& path) {
    std::string image;
    ReadWholeFile(path, image);
    std::set<std::string> names;
    // A file shorter than an ELF header, an empty read included, yields an empty set, and the
    // exports test then fails on the comparison.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    // Anything other than a 64-bit ELF object also yields no names, because the section and symbol
    // layouts read below are the 64-bit ones.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    // The i-th section header starts at e_shoff + i * e_shentsize; memcpy copies it out so no
    // misaligned struct is read in place.
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, image.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // Only the dynamic symbol table is read, since that is what the loader resolves names
        // against; the static symbol table is ignored.
        if (sh.sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol table, sh_link holds the index of the section with its name
        // strings.
        const Elf64_Shdr strings = section(sh.sh_link);
        // The loop steps one symbol entry at a time and stops once a whole entry no longer fits
        // inside the section.
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are the library's own imports and are skipped; of the defined
            // ones, only global, weak and GNU-unique binds count as exports.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            // st_name is an offset into the string section, and the name there ends in a NUL, so
            // the pointer builds the string directly.
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace

// The set must match exactly, so any further defined global or weak symbol in the dynamic table
// makes this fail.
TEST(Library, ShowsExactlyItsThreeExports) {
    EXPECT_EQ(ExportedSymbols(kLibraryPath),
              (std::set<std::string> {"_CreateClassInstance", "_DestroyClassInstance", "_GetProtoSupport"}));
}

TEST(Library, LoadsByFileNameAndCreatesAnObjectWithItsDefaults) {
    std::string error;
    platform::LibraryHandle lib = platform::LoadLibraryFile(kLibraryPath, &error);
    ASSERT_NE(lib, nullptr) << error;
    // The entry points are looked up under the export-name constants and cast to their function
    // types; a missing export leaves a null pointer, which the assertions below catch.
    auto create = reinterpret_cast<TCreateClassInstance>(platform::FindSymbol(lib, kCreateExportName));
    auto destroy = reinterpret_cast<TDestroyClassInstance>(platform::FindSymbol(lib, kDestroyExportName));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    // Passing null must do nothing; the test only needs it to return.
    destroy(nullptr);  // nothing happens

    TProtoKuv* proto = create();
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->GetComPort(), 0);
    EXPECT_EQ(proto->GetBaudRate(), 38400);
    EXPECT_EQ(proto->GetReadInterval(), 100);
    EXPECT_EQ(proto->GetAnswerTimeout(), 1000);
    EXPECT_EQ(proto->GetProgramTimeout(), 8000);
    EXPECT_EQ(proto->GetRetries(), 5);
    EXPECT_EQ(proto->GetErrorFlags(), 0);
    EXPECT_FALSE(proto->IsPortOpen());
    EXPECT_FALSE(proto->IsConnected());
    // An empty image fails without touching a port.
    const char emptyImage[4] = {0, 0, 0, 0};
    // With true, the first argument is an image held in memory, as in the simulator tests, where
    // false takes a file path. The all-zero block returns -4, and the port is still closed
    // afterwards.
    EXPECT_EQ(proto->ProgramFirmware(emptyImage, true, 2, 0, false), -4);
    EXPECT_FALSE(proto->IsPortOpen());
    destroy(proto);
    platform::FreeLibraryHandle(lib);
}

TEST(Library, DefaultMessageTexts) {
    proto::TProtoKUV p;
    EXPECT_EQ(p.MessageText(0),
              "Impossibile settare correttamente la comunicazione. Possibili problemi di comunicazione");
    EXPECT_EQ(p.MessageText(1), "Il dispositivo \xE8 disconnesso \xE8 non risponde correttamente, errore");
    EXPECT_EQ(p.MessageText(2), "Provare a riconnettersi?");
    EXPECT_EQ(p.MessageText(3), "Operazione fallita, dispositivo non connesso.");
    EXPECT_EQ(p.MessageText(4), "Il dispositivo \xE8 stato disconnesso per troppi errori di comunicazione.");
    EXPECT_EQ(p.MessageText(5), "Il dispositivo \xE8 disconnesso e non \xE8 stato possibile ripristinare "
                                "automaticamente la connessione.");
    // Indexes 6 and -1 lie outside the six texts and are ignored: only index 5 changes, and index
    // 0 keeps its default.
    p.SetMessageText("altro", 6);
    p.SetMessageText("altro", -1);
    p.SetMessageText("Nuovo", 5);
    EXPECT_EQ(p.MessageText(5), "Nuovo");
    EXPECT_EQ(p.MessageText(0).substr(0, 11), "Impossibile");
}

// --- setter ranges -----------------------------------------------------------------

struct TSetterCase {
    const char* Name;
    // The setter and getter are held as function objects, so one parameterised test covers every
    // setter.
    std::function<void(proto::TProtoKUV&, int)> Set;
    std::function<int(proto::TProtoKUV&)> Get;
    int Value;
    int Expected;  // value read back; the default when out of range
};

class SetterRangeTest : public ::testing::TestWithParam<TSetterCase> {};

// Each case starts from a fresh object, so a refused value reads back as the default rather than
// as an earlier case's value.
TEST_P(SetterRangeTest, StoresOnlyValuesInRange) {
    proto::TProtoKUV p;
    GetParam().Set(p, GetParam().Value);
    EXPECT_EQ(GetParam().Get(p), GetParam().Expected);
}

const auto kAnswer = [](proto::TProtoKUV& p, int v) { p.SetAnswerTimeout(v); };
const auto kAnswerGet = [](proto::TProtoKUV& p) { return p.GetAnswerTimeout(); };
const auto kRetries = [](proto::TProtoKUV& p, int v) { p.SetRetries(v); };
const auto kRetriesGet = [](proto::TProtoKUV& p) { return p.GetRetries(); };
const auto kBusy = [](proto::TProtoKUV& p, int v) { p.SetBusyDelay(v); };
const auto kBusyGet = [](proto::TProtoKUV& p) { return p.GetBusyDelay(); };
const auto kProgram = [](proto::TProtoKUV& p, int v) { p.SetProgramTimeout(v); };
const auto kProgramGet = [](proto::TProtoKUV& p) { return p.GetProgramTimeout(); };
// SetReadInterval must return true even for 10000 and -1, which it does not store.
const auto kInterval = [](proto::TProtoKUV& p, int v) { EXPECT_TRUE(p.SetReadInterval(v)); };
const auto kIntervalGet = [](proto::TProtoKUV& p) { return p.GetReadInterval(); };
const auto kPort = [](proto::TProtoKUV& p, int v) { p.SetComPort(v); };
const auto kPortGet = [](proto::TProtoKUV& p) { return p.GetComPort(); };
const auto kBaud = [](proto::TProtoKUV& p, int v) { p.SetBaudRate(v); };
const auto kBaudGet = [](proto::TProtoKUV& p) { return p.GetBaudRate(); };

// The ranges these cases pin down are: answer time-out at least 1, retries 0 to 99, busy delay 0
// to 10000 (default 400), program time-out at least 0, read interval 0 to 9999, port 0 to 255, and
// baud rate 1200 to 115200. Any value outside its range leaves the default in place.
INSTANTIATE_TEST_SUITE_P(
    Proto, SetterRangeTest,
    ::testing::Values(TSetterCase {"AnswerTimeoutZero", kAnswer, kAnswerGet, 0, 1000},
                      TSetterCase {"AnswerTimeoutNegative", kAnswer, kAnswerGet, -5, 1000},
                      TSetterCase {"AnswerTimeoutOne", kAnswer, kAnswerGet, 1, 1},
                      TSetterCase {"Retries100", kRetries, kRetriesGet, 100, 5},
                      TSetterCase {"Retries99", kRetries, kRetriesGet, 99, 99},
                      TSetterCase {"RetriesZero", kRetries, kRetriesGet, 0, 0},
                      TSetterCase {"RetriesNegative", kRetries, kRetriesGet, -1, 5},
                      TSetterCase {"BusyDelay10000", kBusy, kBusyGet, 10000, 10000},
                      TSetterCase {"BusyDelay10001", kBusy, kBusyGet, 10001, 400},
                      TSetterCase {"BusyDelayZero", kBusy, kBusyGet, 0, 0},
                      TSetterCase {"BusyDelayNegative", kBusy, kBusyGet, -1, 400},
                      TSetterCase {"ProgramTimeoutZero", kProgram, kProgramGet, 0, 0},
                      TSetterCase {"ProgramTimeoutNegative", kProgram, kProgramGet, -1, 8000},
                      TSetterCase {"ReadIntervalZero", kInterval, kIntervalGet, 0, 0},
                      TSetterCase {"ReadInterval9999", kInterval, kIntervalGet, 9999, 9999},
                      TSetterCase {"ReadInterval10000", kInterval, kIntervalGet, 10000, 100},
                      TSetterCase {"ReadIntervalNegative", kInterval, kIntervalGet, -1, 100},
                      TSetterCase {"Port255", kPort, kPortGet, 255, 255},
                      TSetterCase {"Port256", kPort, kPortGet, 256, 0},
                      TSetterCase {"PortNegative", kPort, kPortGet, -1, 0},
                      TSetterCase {"Baud1199", kBaud, kBaudGet, 1199, 38400},
                      TSetterCase {"Baud1200", kBaud, kBaudGet, 1200, 1200},
                      TSetterCase {"Baud115200", kBaud, kBaudGet, 115200, 115200},
                      TSetterCase {"Baud115201", kBaud, kBaudGet, 115201, 38400}),
    [](const auto& test) { return std::string(test.param.Name); });

// The return value is the rate stored, or -1 when the rate is refused.
TEST(Library, BaudRateResult) {
    proto::TProtoKUV p;
    EXPECT_EQ(p.SetBaudRate(1199), -1);
    EXPECT_EQ(p.SetBaudRate(57600), 57600);
}

class DestroyTest : public TProtoFixture {};

// Destroying a connected object puts no bytes on the line. Afterwards the port can be opened by a
// new object, so the destructor has released it.
TEST_F(DestroyTest, DestroyingAConnectedObjectSendsNothing) {
    ConnectUnit();
    Proto.reset();
    EXPECT_TRUE(Peer->Received().empty());
    // The port is free again for a new object.
    proto::TProtoKUV other(Lines.NewPort());
    other.SetComPort(0);
    EXPECT_TRUE(other.OpenPort());
}

class ExclusivePortTest : public TPtyFixture {};

// While one object holds COM1, a second object's open fails with efPortFailed; once the first
// object closes the port, the same open succeeds.
TEST_F(ExclusivePortTest, PortIsExclusive) {
    ASSERT_TRUE(Proto->OpenPort());
    proto::TProtoKUV other;
    other.SetComPort(0);
    EXPECT_FALSE(other.OpenPort());
    EXPECT_EQ(other.GetErrorFlags(), efPortFailed);
    Proto->ClosePort();
    EXPECT_TRUE(other.OpenPort());
}
