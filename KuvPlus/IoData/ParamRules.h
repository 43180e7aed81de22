// The parameter editor's value rules, one table per page: for each control,
// how the items' elements show in it, what a confirmed value writes, and
// when the control is shown and usable. The editor's window and
// `kuv-tool param` both work through these tables, so a value set on the
// command line lands in the unit exactly as one confirmed in the window.
//
// A control's value is one number:
//   Check    0 or 1
//   List     the item index, -1 for no selection
//   Number   the value the numeric edit shows (seconds, minutes, counts)
//   Counter  a diagnostic counter; shown only, never written
//
// Rules change data only through the data module's typed accessors, which
// write each element through to the unit when connected. A choice that
// writes several elements stops at the first write that fails, so that the
// items never hold a pattern the unit was not sent.
#pragma once

#include <span>
#include <string_view>

namespace kuv {

class TStreamDati;

enum class TParamKind { Check, List, Number, Counter };

// The step and limits of a numeric edit; both limits 0 means no limits.
struct TNumberFormat {
    double precision = 0;
    double maxValue = 0;
    double minValue = 0;
};

struct TParamRule {
    const char* name;  // the control's name in the editor
    TParamKind kind;
    int tag;           // element, row or channel of the control (its "Tag")
    // The control's value from the items.
    double (*show)(const TStreamDati& data, int tag);
    // The writes of a confirmed value; false when a write failed (the
    // data module has shown why). None for counters.
    bool (*write)(TStreamDati& data, int tag, double value) = nullptr;
    bool (*visible)(const TStreamDati& data, int tag) = nullptr;  // none: always
    bool (*enabled)(const TStreamDati& data, int tag) = nullptr;  // none: always
    int items = 0;             // List: the number of items
    TNumberFormat number = {};  // Number
};

struct TParamPage {
    const char* name;  // the page's name in the editor ("TabRadar")
    std::span<const TParamRule> rules;
    bool (*visible)(const TStreamDati& data) = nullptr;  // none: always
};

// The editor's pages in their order, each with its controls in the order
// the user meets them.
std::span<const TParamPage> ParamPages();
const TParamPage& ParamPage(std::string_view name);  // an unknown name throws std::out_of_range

// The rule of the control `name`, and its page; none when no page has it.
const TParamRule* FindParamRule(std::string_view name, const TParamPage** page = nullptr);

// What the control shows: its rule's value, a number rounded to its step.
double ParamValue(const TParamRule& rule, const TStreamDati& data);
// The control and its page are shown, and the control takes input.
bool ParamVisible(const TParamPage& page, const TParamRule& rule, const TStreamDati& data);
bool ParamEnabled(const TParamRule& rule, const TStreamDati& data);
// Whether `value` is a value the control can be confirmed with: 0 or 1 for
// a check box, an item for a list, a finite number for an edit.
bool ParamChoice(const TParamRule& rule, double value);

// `value` rounded to the nearest multiple of `step` (ties upward, also
// below zero); unchanged when `step` is 0, or when the value already is a
// multiple or too large to have a fraction of the step.
double RoundToStep(double value, double step);
// What Enter makes of a typed number: rounded to the step, then clamped
// to the limits when there are any.
double ConfirmNumber(double value, const TNumberFormat& format);

}  // namespace kuv
