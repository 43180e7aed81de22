// ProtoKuv.dll as the main program sees it on Windows: loaded with
// LoadLibraryW, its two exports and the optional support entry found with
// GetProcAddress under their undecorated names, nothing else in its export
// table, and the object's
// slots answering in their order.
#include "common/ProtoKuvIntf.h"
#include "common/platform/Folders.h"
#include "common/platform/Win32Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

using namespace kuv;

namespace {

// The program folder of the test programs is <build>/tests; the library
// sits in <build>/bin.
std::wstring LibraryPath() { return platform::Utf8ToWide(platform::ProgramFolder() + "..\\bin\\ProtoKuv.dll"); }

class TLoaded {
public:
    TLoaded() : Module(LoadLibraryW(LibraryPath().c_str())) {}
    ~TLoaded() {
        if (Module) FreeLibrary(Module);
    }
    TLoaded(const TLoaded&) = delete;
    TLoaded& operator=(const TLoaded&) = delete;
    HMODULE Module;
};

// The names in the loaded module's export directory, and its count of
// exported functions.
std::set<std::string> ExportNames(HMODULE module, DWORD& functions, std::string& libraryName) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    functions = 0;
    if (dir.VirtualAddress == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    functions = exports->NumberOfFunctions;
    libraryName = reinterpret_cast<const char*>(base + exports->Name);
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

template <typename T>
T Export(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TEST(LibraryExports, ExactlyTheThreeUndecoratedNames) {
    TLoaded lib;
    ASSERT_NE(lib.Module, nullptr) << "LoadLibraryW error " << GetLastError();
    DWORD functions = 0;
    std::string name;
    EXPECT_EQ(ExportNames(lib.Module, functions, name),
              (std::set<std::string>{"_CreateClassInstance", "_DestroyClassInstance", "_GetProtoSupport"}));
    EXPECT_EQ(functions, 3u);
    EXPECT_EQ(name, "ProtoKuv.dll");
}

TEST(LibraryExports, ObjectAnswersThroughItsSlots) {
    TLoaded lib;
    ASSERT_NE(lib.Module, nullptr) << "LoadLibraryW error " << GetLastError();
    auto create = Export<TCreateClassInstance>(lib.Module, kCreateExportName);
    auto destroy = Export<TDestroyClassInstance>(lib.Module, kDestroyExportName);
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    destroy(nullptr);  // nothing happens

    TProtoKuv* proto = create();
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->GetComPort(), 0);
    EXPECT_EQ(proto->GetBaudRate(), 38400);
    EXPECT_EQ(proto->GetReadInterval(), 100);
    EXPECT_EQ(proto->GetAnswerTimeout(), 1000);
    EXPECT_EQ(proto->GetRetries(), 5);
    EXPECT_EQ(proto->GetProgramTimeout(), 8000);
    EXPECT_EQ(proto->SetBaudRate(1199), -1);
    EXPECT_EQ(proto->SetBaudRate(57600), 57600);
    proto->SetAnswerTimeout(1200);
    EXPECT_EQ(proto->GetAnswerTimeout(), 1200);
    proto->SetRetries(100);
    EXPECT_EQ(proto->GetRetries(), 5);
    EXPECT_FALSE(proto->IsConnected());
    // Offline item writes are local edits: true, nothing sent.
    EXPECT_TRUE(proto->WriteItem(MakeDescriptor(0x20, false, false, false, 0), 1));
    int value = 0;
    EXPECT_FALSE(proto->ReadItem(MakeDescriptor(0x20, false, false, false, 0), &value));

    // COM200 does not exist: the open fails and says why.
    EXPECT_EQ(proto->SetComPort(199), 199);
    EXPECT_FALSE(proto->OpenPort());
    EXPECT_EQ(proto->GetErrorFlags(), efPortFailed);
    EXPECT_FALSE(proto->IsPortOpen());
    destroy(proto);
}
