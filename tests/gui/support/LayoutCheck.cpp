/*
 * Gathers the labels, buttons and drop-down lists a window shows as rectangles in window
 * coordinates, and checks each against the window's bounds, the room its text asks for and all the
 * others.
 */
#include "LayoutCheck.h"

#include "common/qt/FormBuilder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kuv::test {

namespace {

// Everything a user sees at once, in the window's coordinates; widgets
// that only hold others (panels without a frame, the window) are left out.
std::vector<std::pair<QWidget*, QRect>> Controls(QWidget* window) {
    std::vector<std::pair<QWidget*, QRect>> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool shown = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w);
        // A hidden ancestor makes a control count as hidden here, and controls that belong to
        // another top-level window are left out.
        if (!shown || !w->isVisibleTo(window) || w->window() != window) continue;
        out.push_back({w, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
    }
    return out;
}

}  // namespace

void ExpectNothingClipped(QWidget* window, unsigned least) {
    const auto controls = Controls(window);
    ASSERT_GE(controls.size(), least);
    for (const auto& [w, rect] : controls) {
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(window->rect().contains(rect)) << name << " lies outside the window";
        const auto* label = qobject_cast<QLabel*>(w);
        // A wrapping label only needs the height its current width asks for; other controls need
        // their whole size hint in both directions.
        if (label && label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << name << " " << label->text().toStdString();
            EXPECT_EQ(OrphanedWord(*label).toStdString(), "")
                << name << " leaves a word alone on its last line: " << label->text().toStdString();
        } else {
            EXPECT_LE(w->sizeHint().width(), w->width()) << name << " is too narrow for its text";
            EXPECT_LE(w->sizeHint().height(), w->height()) << name << " is too low for its text";
        }
        for (const auto& [other, otherRect] : controls) {
            // A control and one it holds overlap by nature and are not compared.
            if (other == w || w->isAncestorOf(other) || other->isAncestorOf(w)) continue;
            // Each rectangle is grown by one pixel on every side, so a shared edge counts as
            // touching: a control ending at x 9 reaches 10 and meets one that starts at 10.
            EXPECT_FALSE(rect.adjusted(-1, -1, 1, 1).intersects(otherRect))
                << name << " touches " << other->objectName().toStdString();
        }
    }
}

}  // namespace kuv::test
