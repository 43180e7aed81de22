/*
 * Opens the main window with or without a connected unit, then builds the parameter editor on its
 * data module. Steps that move focus or change pages run the event loop before the result is read.
 * The box list is emptied once the window is ready, so each test sees only its own boxes.
 */
#include "EditorFixture.h"

#include "ItemCode.h"
#include "LayoutCheck.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>

namespace kuv::test {

void EditorFixture::TearDown() {
    // The editor goes first, before the base resets the data module it was built on.
    editor.reset();
    MainWindowFixture::TearDown();
}

ecusim::TEcuSim& EditorFixture::ConnectUnit(int subModel, ecusim::TEcuSimOptions options) {
    ecusim::TEcuSim& sim = AddUnit("COM1", options);
    sim.SetValue(ItemCode("EcuSubModel"), 0, subModel);
    Open(0);
    data->Proto->SetBusyDelay(0);
    form->ActionConnectEcuExecute();
    // On failure the message lists the boxes shown so far, so the reason for the failed connection
    // is visible.
    EXPECT_TRUE(data->Proto->IsConnected()) << Boxes();
    ui.boxes.clear();
    return sim;
}

void EditorFixture::OpenOffline() {
    Open(0);
    ui.boxes.clear();
}

void EditorFixture::OpenEditor() {
    editor = std::make_unique<TFormConfig>(*data);
    editor->show();
    QApplication::setActiveWindow(editor.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
}

void EditorFixture::ShowPage(const char* page) {
    Pages()->setCurrentWidget(Ed(page));
    QApplication::processEvents();
}

void EditorFixture::Focus(const char* control) {
    QWidget* w = Ed(control);
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(w->hasFocus()) << control;
}

void EditorFixture::ExpectPagesWhole() {
    for (int i = 0; i < Pages()->count(); ++i) {
        if (!Pages()->isTabVisible(i)) continue;
        Pages()->setCurrentIndex(i);
        QApplication::processEvents();
        SCOPED_TRACE(CurrentPage());
        // Each page must show at least six controls, fewer than the default of ten.
        ExpectNothingClipped(editor.get(), 6);
    }
    // Every tab in view at once.
    EXPECT_LE(Pages()->tabBar()->sizeHint().width(), Pages()->width());
}

std::string EditorFixture::Boxes() const {
    std::string out;
    for (const TShownBox& box : ui.boxes) out += "[" + box.text + "] ";
    return out;
}

}  // namespace kuv::test
