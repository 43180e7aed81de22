// The numeric edit of the parameter editor. The user types a number (only
// digits, one decimal separator where the step allows decimals, and a minus
// sign where negative values may be given), and Enter confirms it: the
// value is rounded to the step `Precision`, clamped to the limits, shown
// again, and `Committed` tells the window, which writes it to the unit.
// Esc, or leaving the control, brings back the last confirmed value.
//
// The control never reaches the unit's data: the window reads it in its
// `Committed` handler (GetInt / GetDouble) and shows the value the unit
// holds afterwards (SetInt / SetDouble).
//
// Numbers are shown in the general format with the locale's decimal
// separator and no thousands separators: up to 15 significant digits, the
// shortest form; exponent form ("1E20", "1E-6") from 15 whole digits up or
// below 0.00001.
#pragma once

#include "KuvPlus/Controls/DataBinding.h"
#include "KuvPlus/Controls/FocusSpan.h"

#include <QLineEdit>

namespace kuv {

class TKuvNumEdit : public QLineEdit, public TDataBinding {
    Q_OBJECT
    // In this order in window definitions, so that a stored pair of limits
    // loads as written (MaxValue before MinValue).
    Q_PROPERTY(double Precision READ GetPrecision WRITE SetPrecision)
    Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(bool DisableLimit READ DisableLimit WRITE SetDisableLimit)
    Q_PROPERTY(bool Validation READ Validation WRITE SetValidation)
    Q_PROPERTY(int DataCode READ DataCode WRITE SetDataCode)
    Q_PROPERTY(int DataIndex READ DataIndex WRITE SetDataIndex)

public:
    // Indexes of the limits for GetLimit / SetLimit.
    static constexpr int kMaxLimit = 1;
    static constexpr int kMinLimit = 2;

    explicit TKuvNumEdit(QWidget* parent = nullptr);

    // The text as a whole number; the last confirmed value, cut toward zero,
    // when the text is not one. No rounding, no limits.
    int GetInt() const;
    // Shows n as it is, and makes it the confirmed value.
    void SetInt(int n);
    // The text as a number of the locale, rounded to the step; the last
    // confirmed value when the text is not a number. No limits.
    double GetDouble() const;
    // Shows x rounded to the step, and makes that the confirmed value.
    void SetDouble(double x);

    // MaxValue for kMaxLimit, MinValue for any other index. A new limit that
    // would cross the other one is refused silently, so on a fresh control
    // (both 0) a positive minimum needs the maximum first.
    double GetLimit(int index) const;
    void SetLimit(int index, double x);
    double MaxValue() const { return GetLimit(kMaxLimit); }
    double MinValue() const { return GetLimit(kMinLimit); }
    void SetMaxValue(double x) { SetLimit(kMaxLimit, x); }
    void SetMinValue(double x) { SetLimit(kMinLimit, x); }

    // The step every value is rounded to; 0 means none. A fractional step
    // also lets a decimal separator be typed, and so does 0.
    double GetPrecision() const { return precision_; }
    void SetPrecision(double step) { precision_ = step; }
    // When set, Enter never clamps and a minus sign may always be typed.
    bool DisableLimit() const { return disableLimit_; }
    void SetDisableLimit(bool on) { disableLimit_ = on; }
    // When set, leaving the control drops what was typed and not confirmed;
    // when clear, leaving it keeps the typed value (rounded, not clamped,
    // and without `Committed`).
    bool Validation() const { return validation_; }
    void SetValidation(bool on) { validation_ = on; }

    // "[min - max]" with the stored limits, for the window's hint.
    QString LimitsText() const;

    // A number in the control's format, with the current default locale.
    static QString FormatNumber(double x);
    // `value` rounded to the nearest multiple of `step` (ties upward, also
    // below zero); unchanged when `step` is 0 or the value already is a
    // multiple (or too large to have a fraction of the step).
    static double RoundToStep(double value, double step);

signals:
    // Enter confirmed the value, which is within the limits and shown: read
    // it now with GetInt or GetDouble. Exactly once per Enter.
    void Committed();
    // The user entered the control (its text was just re-rounded) or left
    // it (for the window's "Premere ENTER per confermare" and its hint).
    void Entered();
    void Exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool LimitsActive() const;
    bool DecimalsAllowed() const;
    // One typed character through the filter: inserted, or dropped.
    void TypeCharacter(QChar c);
    void Confirm();
    // text := x in the control's format, confirmed value := x.
    void Show(double x);

    double precision_ = 0;
    double maxValue_ = 0;
    double minValue_ = 0;
    bool disableLimit_ = false;
    bool validation_ = true;
    double value_ = 0;  // the last confirmed value
    TFocusSpan focus_;
};

}  // namespace kuv
