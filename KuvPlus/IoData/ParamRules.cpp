/*
 * Lays out the parameter editor's controls as page tables and answers questions about them.
 * ParamPages builds the tables once, and ParamPage and FindParamRule search them in page order,
 * then rule order. The value, visibility and enabled helpers call a rule's optional function
 * pointers, and a missing pointer counts as true. Numeric values go through RoundToStep, and
 * ConfirmNumber also clamps them.
 */
#include "KuvPlus/IoData/ParamRules.h"

#include "KuvPlus/IoData/ParamRuleParts.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kuv {

std::span<const TParamPage> ParamPages() {
    // A function-local static is built on the first call only, so the rule and page pointers that
    // FindParamRule hands out stay valid for the rest of the run.
    static const TParamPage pages[] = {ParamPageGeneral(),     ParamPageRadar(), ParamPageSignal(),
                                       ParamPageEngineBlock(), ParamPageInOut(), ParamPageVari(),
                                       ParamPageDiagnosis()};
    return pages;
}

const TParamPage& ParamPage(std::string_view name) {
    for (const TParamPage& page : ParamPages())
        if (name == page.name) return page;
    throw std::out_of_range("no editor page " + std::string(name));
}

const TParamRule* FindParamRule(std::string_view name, const TParamPage** page) {
    for (const TParamPage& p : ParamPages()) {
        for (const TParamRule& rule : p.rules) {
            if (name != rule.name) continue;
            if (page) *page = &p;
            return &rule;
        }
    }
    return nullptr;
}

double ParamValue(const TParamRule& rule, const TStreamDati& data) {
    const double value = rule.show(data, rule.tag);
    // Only Number controls are rounded. For example, if show gives 2.26 and the precision is 0.5,
    // the value becomes 2.5.
    return rule.kind == TParamKind::Number ? RoundToStep(value, rule.number.precision) : value;
}

bool ParamVisible(const TParamPage& page, const TParamRule& rule, const TStreamDati& data) {
    return (!page.visible || page.visible(data)) && (!rule.visible || rule.visible(data, rule.tag));
}

bool ParamEnabled(const TParamRule& rule, const TStreamDati& data) {
    return !rule.enabled || rule.enabled(data, rule.tag);
}

bool ParamChoice(const TParamRule& rule, double value) {
    switch (rule.kind) {
        case TParamKind::Check: return value == 0 || value == 1;
        // The value -1 (no selection) is rejected here. With items = 3, the value 2.0 passes but
        // 2.5 does not.
        case TParamKind::List: return value >= 0 && value < rule.items && value == std::floor(value);
        case TParamKind::Number: return std::isfinite(value);
        case TParamKind::Counter: return false;
    }
    return false;
}

int WholeValue(double value) {
    // Every comparison with NaN is false, so NaN falls into this branch too.
    if (!(value > double(INT_MIN))) return INT_MIN;  // NaN too
    if (value >= double(INT_MAX)) return INT_MAX;
    // The cast truncates toward zero, so -2.7 gives -2.
    return static_cast<int>(value);
}

double RoundToStep(double value, double step) {
    if (step == 0) return value;
    const double q = value / step;
    // A whole q: already a multiple, or too large to have a fraction.
    if (!std::isfinite(q) || std::ceil(q) == std::floor(q)) return value;
    const double up = step * std::ceil(q);
    const double down = step * std::floor(q);
    // A tie goes up. For value 0.25 and step 0.5, down is 0 and up is 0.5, both distances are
    // 0.25, and the result is 0.5.
    return (value - down) >= (up - value) ? up : down;
}

double ConfirmNumber(double value, const TNumberFormat& format) {
    const double rounded = RoundToStep(value, format.precision);
    // When both limits are zero, the value is rounded but not clamped. With min 1, max 10 and step
    // 1, the value 12.3 rounds to 12 and is then clamped to 10.
    if (format.minValue == 0 && format.maxValue == 0) return rounded;
    if (rounded < format.minValue) return format.minValue;
    if (rounded > format.maxValue) return format.maxValue;
    return rounded;
}

}  // namespace kuv
