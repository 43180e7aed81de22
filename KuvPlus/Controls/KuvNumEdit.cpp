#include "KuvPlus/Controls/KuvNumEdit.h"

#include "KuvPlus/IoData/ParamRules.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kuv {

namespace {

constexpr int kSignificantDigits = 15;
constexpr double kSmallestFixed = 0.00001;  // below: exponent form

QString DecimalSeparator() { return QLocale().decimalPoint(); }

// The text as a number of the locale: digits, the locale's decimal
// separator, a minus sign and an exponent, nothing else (a '.' in a locale
// whose separator is ',' is a thousands separator, and refused).
bool ParseNumber(const QString& text, double* out) {
    const QString separator = DecimalSeparator();
    QString plain;
    for (const QChar c : text) {
        if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E')
            plain += c;
        else if (QString(c) == separator)
            plain += u'.';
        else
            return false;
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Cut toward zero, held to the range of int.
int TruncateToInt(double x) {
    if (x >= double(INT_MAX)) return INT_MAX;
    if (x <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}

// Keys that would bring text in from outside, or back from before, past
// the character filter.
bool IsClipboardKey(const QKeyEvent* event) {
    return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Undo) ||
           event->matches(QKeySequence::Redo);
}

}  // namespace

TKuvNumEdit::TKuvNumEdit(QWidget* parent) : QLineEdit(QStringLiteral("0"), parent) {
    // Every character reaches the filter as a key: no input method, no drop,
    // no menu with Paste.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

QString TKuvNumEdit::FormatNumber(double x) {
    if (x == 0 || !std::isfinite(x)) return QStringLiteral("0");  // also -0
    // d.dddddddddddddde±x: the 15 significant digits, correctly rounded.
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific,
                                   kSignificantDigits - 1).ptr;
    const std::string scientific(buffer, end);
    const size_t e = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const QString separator = DecimalSeparator();
    const QString all = QString::fromStdString(digits);
    QString out;
    if (exponent >= kSignificantDigits || std::fabs(x) < kSmallestFixed) {
        out = all.left(1);
        if (all.size() > 1) out += separator + all.mid(1);
        out += QStringLiteral("E") + QString::number(exponent);
    } else if (exponent < 0) {
        out = QStringLiteral("0") + separator + QString(-exponent - 1, u'0') + all;
    } else if (all.size() <= exponent + 1) {
        out = all + QString(exponent + 1 - all.size(), u'0');
    } else {
        out = all.left(exponent + 1) + separator + all.mid(exponent + 1);
    }
    return x < 0 ? QStringLiteral("-") + out : out;
}

double TKuvNumEdit::RoundToStep(double value, double step) { return kuv::RoundToStep(value, step); }

int TKuvNumEdit::GetInt() const {
    bool ok = false;
    const int n = text().toInt(&ok, 10);
    return ok ? n : TruncateToInt(value_);
}

void TKuvNumEdit::SetInt(int n) {
    setText(QString::number(n));
    value_ = n;
}

double TKuvNumEdit::GetDouble() const {
    double value;
    return ParseNumber(text(), &value) ? RoundToStep(value, precision_) : value_;
}

void TKuvNumEdit::SetDouble(double x) { Show(RoundToStep(x, precision_)); }

void TKuvNumEdit::Show(double x) {
    setText(FormatNumber(x));
    value_ = x;
}

double TKuvNumEdit::GetLimit(int index) const { return index == kMaxLimit ? maxValue_ : minValue_; }

void TKuvNumEdit::SetLimit(int index, double x) {
    if (index == kMaxLimit) {
        if (x >= minValue_) maxValue_ = x;
    } else if (x <= maxValue_) {
        minValue_ = x;
    }
}

QString TKuvNumEdit::LimitsText() const {
    return QStringLiteral("[") + FormatNumber(minValue_) + QStringLiteral(" - ") + FormatNumber(maxValue_) +
           QStringLiteral("]");
}

bool TKuvNumEdit::LimitsActive() const { return !disableLimit_ && !(minValue_ == 0 && maxValue_ == 0); }

bool TKuvNumEdit::DecimalsAllowed() const {
    if (precision_ == 0) return true;
    const QString step = FormatNumber(precision_);
    return step.contains(DecimalSeparator()) || step.toUpper().contains(QStringLiteral("E-"));
}

void TKuvNumEdit::keyPressEvent(QKeyEvent* event) {
    if (IsClipboardKey(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter belongs to the control: it never reaches a default button.
        event->accept();
        Confirm();
        return;
    case Qt::Key_Escape:
        SetDouble(value_);
        selectAll();
        event->ignore();  // on to the window, which closes
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();  // Ctrl+Tab: the window's pages
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QString typed = event->text();
    if (typed.isEmpty()) {
        QLineEdit::keyPressEvent(event);  // moving and selecting keys
        return;
    }
    event->accept();
    // Control characters and shortcuts (Ctrl+A, Alt+x, ...) are dropped.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
    for (const QChar c : typed)
        if (c.isPrint()) TypeCharacter(c);
}

void TKuvNumEdit::TypeCharacter(QChar c) {
    if (c >= u'0' && c <= u'9') {
        insert(QString(c));
        return;
    }
    const QLocale locale;
    const QString separator = locale.decimalPoint();
    QString typed(c);
    // The thousands separator key (the keypad's point in a comma locale)
    // types the decimal separator.
    if (typed == locale.groupSeparator()) typed = separator;
    if (typed == separator) {
        if (DecimalsAllowed() && (!text().contains(separator) || selectedText().contains(separator)))
            insert(separator);
        return;
    }
    if (c == u'-') {
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        const bool negativeAllowed = disableLimit_ || minValue_ < 0 || (minValue_ == 0 && maxValue_ == 0);
        if (start == 0 && negativeAllowed && (!text().contains(u'-') || selectedText().contains(u'-')))
            insert(QStringLiteral("-"));
    }
}

void TKuvNumEdit::Confirm() {
    double value = GetDouble();
    if (LimitsActive()) {
        if (value < minValue_)
            value = minValue_;
        else if (value > maxValue_)
            value = maxValue_;
    }
    Show(value);
    const QPointer<TKuvNumEdit> alive(this);
    emit Committed();
    if (alive) selectAll();
}

void TKuvNumEdit::focusInEvent(QFocusEvent* event) {
    const bool entered = focus_.Enter();
    if (entered) {
        double value;
        if (ParseNumber(text(), &value)) value_ = value;
        SetDouble(value_);
    }
    QLineEdit::focusInEvent(event);  // selects the whole text when tabbed to
    if (entered) emit Entered();
}

void TKuvNumEdit::focusOutEvent(QFocusEvent* event) {
    const bool left = focus_.Leave(event->reason());
    if (left) {
        if (validation_)
            SetDouble(value_);
        else
            Show(GetDouble());
    }
    QLineEdit::focusOutEvent(event);
    if (left) emit Exited();
}

void TKuvNumEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button would paste the mouse selection.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

}  // namespace kuv
