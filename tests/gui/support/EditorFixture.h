// The parameter editor as the window tests drive it: the main window's
// surroundings (data module on the build's protocol library, simulated
// units on private ports, boxes answered by script), the unit connected as
// the main window connects it, and the editor built on that data module,
// shown and active. Keys go where the user's keyboard goes.
#pragma once

#include "ControlHost.h"
#include "KuvPlus/Config/FormConfig.h"
#include "MainWindowFixture.h"

#include <QTabWidget>

namespace kuv::test {

class EditorFixture : public MainWindowFixture {
protected:
    void TearDown() override;

    // A unit of `subModel` on COM1, and the main window connected to it.
    ecusim::TEcuSim& ConnectUnit(int subModel = 5, ecusim::TEcuSimOptions options = {});
    // The main window without a unit: the editor then works on memory.
    void OpenOffline();
    // The editor on the data module, shown (not modally) and active.
    void OpenEditor();

    template <typename T = QWidget>
    T* Ed(const char* name) const {
        return FormControl<T>(*editor, name);
    }
    // Brings `page` into view (as a click on its tab would).
    void ShowPage(const char* page);
    // Moves the keyboard's focus to `control` as Tab does.
    void Focus(const char* control);
    // Every page the editor shows, one after the other: nothing cut,
    // covered or outside the window.
    void ExpectPagesWhole();
    // Keys typed on the keyboard (see Type in ControlHost.h).
    void Keys(const std::string& keys) { Type(editor.get(), keys); }
    QTabWidget* Pages() const { return Ed<QTabWidget>("PageControl"); }
    std::string CurrentPage() const { return Pages()->currentWidget()->objectName().toStdString(); }
    // The texts of the boxes shown so far, joined.
    std::string Boxes() const;

    std::unique_ptr<TFormConfig> editor;
};

}  // namespace kuv::test
