// The drop-down list of the parameter editor: a choice is confirmed with
// Enter, and `Committed` tells the window, which writes it to the unit.
//
// Enter opens the list, the next Enter closes it and commits the
// highlighted item (in a list that shows no item and in which the user
// highlighted none, it commits that nothing is selected: the window applies
// its rule for that case); Esc in the open list closes it and brings back the item
// last confirmed (or shown when the control was entered). With the list
// closed, Up, Down, Home and End commit the item they move to at once, and
// so does a choice made with the mouse. Up and Down wrap around in the
// open list; Left and Right do nothing, nor do Page Up and Page Down with
// the list closed; typed characters never select an item. The wheel turns
// the list only while it has the focus, and commits like Up and Down.
//
// The three states: closed and confirmed; open; closed and pending (the
// list was opened and closed again without a choice): the next Enter then
// commits without opening the list. Entering the control makes it closed
// and confirmed.
//
// The control never reaches the unit's data: the window reads currentIndex()
// in its `Committed` handler, and sets it when it shows a value (which
// commits nothing).
#pragma once

#include "KuvPlus/Controls/DataBinding.h"
#include "KuvPlus/Controls/FocusSpan.h"

#include <QComboBox>

namespace kuv {

class TKuvComboBox : public QComboBox, public TDataBinding {
    Q_OBJECT
    Q_PROPERTY(int DataCode READ DataCode WRITE SetDataCode)
    Q_PROPERTY(int DataIndex READ DataIndex WRITE SetDataIndex)

public:
    explicit TKuvComboBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    // An item was confirmed (the list is closed): read currentIndex() now,
    // -1 when the list was confirmed showing no item. Exactly once per
    // confirming Enter, key move, wheel turn or mouse choice.
    void Committed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The keys of the open list, which go to the list's view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ListShown() const;
    // Enter: opens the list, or closes it and commits.
    void PressEnter();
    // The user moved to another item with the list closed: commit it.
    void Change();
    // Keys of the open list the control handles itself; the others (pages,
    // Home, End, Up and Down between the ends) move in the list.
    bool IsListKey(const QKeyEvent* key) const;
    // Keys that move the highlight in the open list.
    bool IsMoveKey(const QKeyEvent* key) const;
    void HighlightRow(int row);

    int confirmedIndex_ = -1;  // Esc in the open list comes back to it
    bool listOpen_ = false;    // open, or opened and not confirmed yet
    bool changed_ = false;     // the index moved during the user's action
    bool highlighted_ = false; // the open list shows a highlighted item
    TFocusSpan focus_;
};

}  // namespace kuv
