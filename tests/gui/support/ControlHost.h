// A window hosting the edit controls as the parameter editor does, and
// typing on the keyboard for the tests that drive them.
#pragma once

#include "TestApplication.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>

// Texts in failure messages as the user reads them.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QLocale& locale, std::ostream* os) { *os << locale.name().toStdString(); }

namespace kuv::test {

// A dialog with a default button: an Enter that reached the window would
// press it, an Esc that reached it would close it (counted instead).
class TControlHost : public QDialog {
public:
    TControlHost() {
        layout_ = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Uscita"), this);
        button->setDefault(true);
        layout_->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] { ++buttonClicks; });
    }

    // Adds `control` above the button (and before it in the Tab order).
    template <typename W>
    W* Add(W* control) {
        layout_->insertWidget(layout_->count() - 1, control);
        setTabOrder(control, button);
        return control;
    }

    void Open() {
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
    }

    void reject() override { ++escapes; }

    QPushButton* button;
    int buttonClicks = 0;
    int escapes = 0;

private:
    QVBoxLayout* layout_;
};

// Types `keys` where the user's keyboard goes: to the focused control of
// `window`, or to its open list. Characters stand for themselves, except
// '.' for the locale's decimal separator and ',' for its thousands
// separator; {Name} is another key; names the table does not know go to
// `other`.
inline void Type(QWidget* window, const std::string& keys,
                 const std::function<void(const std::string&)>& other = {}) {
    static const std::map<std::string, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {"Enter", {Qt::Key_Return, Qt::NoModifier}},   {"Esc", {Qt::Key_Escape, Qt::NoModifier}},
        {"Tab", {Qt::Key_Tab, Qt::NoModifier}},        {"BS", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},      {"End", {Qt::Key_End, Qt::NoModifier}},
        {"Left", {Qt::Key_Left, Qt::NoModifier}},      {"Right", {Qt::Key_Right, Qt::NoModifier}},
        {"Up", {Qt::Key_Up, Qt::NoModifier}},          {"Down", {Qt::Key_Down, Qt::NoModifier}},
        {"PgUp", {Qt::Key_PageUp, Qt::NoModifier}},    {"PgDn", {Qt::Key_PageDown, Qt::NoModifier}},
        {"F4", {Qt::Key_F4, Qt::NoModifier}},          {"ShiftLeft", {Qt::Key_Left, Qt::ShiftModifier}},
        {"CtrlV", {Qt::Key_V, Qt::ControlModifier}},  {"ShiftIns", {Qt::Key_Insert, Qt::ShiftModifier}},
        {"CtrlA", {Qt::Key_A, Qt::ControlModifier}},  {"CtrlZ", {Qt::Key_Z, Qt::ControlModifier}},
    };
    QWindow* target = window->windowHandle();
    const QLocale locale;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '{') {
            const size_t end = keys.find('}', i);
            const std::string name = keys.substr(i + 1, end - i - 1);
            i = end;
            if (const auto it = named.find(name); it != named.end())
                QTest::keyClick(target, it->second.first, it->second.second);
            else if (other)
                other(name);
            else
                ADD_FAILURE() << "no key " << name;
            continue;
        }
        QString typed(QChar::fromLatin1(keys[i]));
        if (keys[i] == '.') typed = locale.decimalPoint();
        if (keys[i] == ',') typed = locale.groupSeparator();
        QTest::keyClick(target, typed.at(0).toLatin1());
    }
}

}  // namespace kuv::test
