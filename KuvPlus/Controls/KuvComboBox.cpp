#include "KuvPlus/Controls/KuvComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <utility>

namespace kuv {

TKuvComboBox::TKuvComboBox(QWidget* parent) : QComboBox(parent) {
    // The wheel over a list the user is not in must not change a setting.
    setFocusPolicy(Qt::StrongFocus);
    // A user's move to another item (keys, wheel, mouse) is announced after
    // the index changed; the window's own changes are not announced.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { changed_ = true; });
    connect(this, &QComboBox::activated, this, [this] {
        if (std::exchange(changed_, false)) Change();
    });
}

bool TKuvComboBox::ListShown() const { return view()->isVisible(); }

void TKuvComboBox::showPopup() {
    changed_ = false;
    // A list that shows no item opens with no item highlighted: the view
    // makes its first row current when it takes the focus, without showing
    // it, and that row is no one's choice.
    highlighted_ = currentIndex() >= 0;
    QComboBox::showPopup();
    // Ahead of the list's own handling of its keys and of the mouse.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    listOpen_ = true;
}

void TKuvComboBox::PressEnter() {
    if (!listOpen_) {
        showPopup();
    } else {
        if (ListShown()) hidePopup();
        confirmedIndex_ = currentIndex();
    }
    // A list closed with no item confirms that too: the window then applies
    // its rule for a list that shows nothing.
    const bool commit = !ListShown();
    listOpen_ = ListShown();
    if (!commit) return;
    emit Committed();
    // The window has shown what the unit holds now (a refused choice is not
    // there): Esc in the open list comes back to that.
    confirmedIndex_ = currentIndex();
}

void TKuvComboBox::Change() {
    if (ListShown()) return;
    listOpen_ = true;
    PressEnter();
}

void TKuvComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter belongs to the control: it never reaches a default button.
        event->accept();
        PressEnter();
        return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();  // on to the window: Esc closes it, Ctrl+Tab turns its pages
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
        event->accept();
        return;
    default:
        break;
    }
    if (!event->text().isEmpty()) {
        event->accept();  // no search by typed characters, no list on Space
        return;
    }
    changed_ = false;
    QComboBox::keyPressEvent(event);
}

bool TKuvComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()->viewport()) {
        // Pointing at an item highlights it for the user to see.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease)
            highlighted_ = true;
        return QComboBox::eventFilter(watched, event);
    }
    const bool override = event->type() == QEvent::ShortcutOverride;
    if (watched != view() || (!override && event->type() != QEvent::KeyPress))
        return QComboBox::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!highlighted_ && !override && IsMoveKey(key)) {
        // The first move in a list with nothing highlighted goes to its
        // first item (its last one upwards), the one the user then sees.
        HighlightRow(key->key() == Qt::Key_Up || key->key() == Qt::Key_End ||
                             key->key() == Qt::Key_PageDown
                         ? count() - 1
                         : 0);
        return true;
    }
    if (!IsListKey(key)) {
        if (!override && IsMoveKey(key)) highlighted_ = true;
        return false;
    }
    // The list would act on Enter and Esc already when they are offered as
    // shortcuts; claiming them makes them arrive here as keys.
    if (override) {
        key->accept();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
        hidePopup();
        listOpen_ = false;
        setCurrentIndex(confirmedIndex_);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only a row the user highlighted is a choice; with none the list
        // stays without a selection.
        if (const int row = view()->currentIndex().row(); highlighted_ && row >= 0)
            setCurrentIndex(row);  // while the list is shown: no change to commit
        PressEnter();
        break;
    case Qt::Key_Up:
        HighlightRow(count() - 1);
        break;
    case Qt::Key_Down:
        HighlightRow(0);
        break;
    default:
        break;  // Left, Right and typed characters do nothing
    }
    return true;
}

bool TKuvComboBox::IsListKey(const QKeyEvent* key) const {
    const bool alt = key->modifiers() & Qt::AltModifier;  // Alt+Up, Alt+Down close the list
    switch (key->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    case Qt::Key_Up:  // wraps around on the first item
        return !alt && view()->currentIndex().row() == 0;
    case Qt::Key_Down:  // and on the last one
        return !alt && view()->currentIndex().row() == count() - 1;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        return !key->text().isEmpty();  // no search by typed characters
    }
}

bool TKuvComboBox::IsMoveKey(const QKeyEvent* key) const {
    if (key->modifiers() & Qt::AltModifier) return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

void TKuvComboBox::HighlightRow(int row) {
    highlighted_ = true;
    view()->setCurrentIndex(model()->index(row, modelColumn(), rootModelIndex()));
}

void TKuvComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // to the page behind, which may scroll
        return;
    }
    changed_ = false;
    QComboBox::wheelEvent(event);
}

void TKuvComboBox::focusInEvent(QFocusEvent* event) {
    if (focus_.Enter()) {
        listOpen_ = false;
        confirmedIndex_ = currentIndex();
    }
    QComboBox::focusInEvent(event);
}

void TKuvComboBox::focusOutEvent(QFocusEvent* event) {
    // Opening the list moves the focus into it: the control is not left.
    const QWidget* to = QApplication::focusWidget();
    const bool intoList = to && to->window() == view()->window();
    if (!intoList && focus_.Leave(event->reason()) && ListShown()) hidePopup();
    QComboBox::focusOutEvent(event);
}

}  // namespace kuv
