#include "KuvComboBox.h"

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
    QComboBox::showPopup();
    // Ahead of the list's own handling of its keys.
    view()->installEventFilter(this);
    listOpen_ = true;
}

void TKuvComboBox::PressEnter() {
    if (!listOpen_) {
        showPopup();
    } else {
        if (ListShown()) hidePopup();
        confirmedIndex_ = currentIndex();
    }
    const bool commit = !ListShown() && currentIndex() >= 0;
    listOpen_ = ListShown();
    if (commit) emit Committed();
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
    const bool override = event->type() == QEvent::ShortcutOverride;
    if (watched != view() || (!override && event->type() != QEvent::KeyPress))
        return QComboBox::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!IsListKey(key)) return false;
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
        if (const int row = view()->currentIndex().row(); row >= 0)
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

void TKuvComboBox::HighlightRow(int row) {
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
