// The main window as the window tests drive it: a data module on the
// build's protocol library with temporary program, documents and port
// folders, simulated units on those ports, the window shown and active,
// and the window services faked (boxes answered by script; the event loop
// runs wherever the program's would). Controls are found by their object
// names, as a user finds them by what they show.
#pragma once

#include "FakeUi.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "KuvPlus/Main/FormMain.h"
#include "TempDir.h"
#include "TestApplication.h"
#include "tools/ecusim/EcuSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kuv::test {

// The language buttons, by the index of their language.
inline constexpr const char* kLanguageButtonNames[4] = {"ButtonItaliano", "ButtonInglese", "ButtonFrancese",
                                                        "ButtonOlandese"};

class MainWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // The ports folder in use, an empty language file in the program folder
    // (so that start-up shows no box), and `setup` pointing at both folders
    // and the build's protocol library.
    void SetUp() override;
    void TearDown() override;

    // A simulated unit on port `comName` of the ports folder, started.
    ecusim::TEcuSim& AddUnit(const std::string& comName, ecusim::TEcuSimOptions options = {});
    // The data module from `setup` with `services` (the fake unless a test
    // set another), and the window on it scanning ports 0 to `lastPort`,
    // shown and ready (WaitUntilShown). Boxes of the start-up are forgotten.
    void Open(int lastPort = 7);
    // Waits until the shown window is active, so that its shortcuts work.
    virtual void WaitUntilShown();

    // The window's control named `name`; the test fails when there is none
    // of that kind.
    template <typename T = QWidget>
    T* Control(const char* name) const {
        return FormControl<T>(*form, name);
    }
    // The text a label shows.
    std::string LabelText(const char* name) const;

    TTempDir ports, program, documents;
    TStreamDatiSetup setup;
    TFakeUi ui;
    TUiServices* services = &ui;
    std::vector<std::unique_ptr<ecusim::TEcuSim>> sims;
    std::unique_ptr<TStreamDati> data;
    std::unique_ptr<TFormMain> form;
};

}  // namespace kuv::test
