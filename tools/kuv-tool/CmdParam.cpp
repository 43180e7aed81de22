// kuv-tool param: the parameter editor's controls on the command line, on
// the editor's own value rules and the program's connection.
//
//   kuv-tool param get --port COMn [NAME...]
//       NAME=VALUE for every control the editor shows for the unit, page by
//       page in the editor's order; with NAMEs, those controls in the order
//       asked for
//   kuv-tool param set --port COMn NAME=VALUE...
//       each value confirmed in its control as in the editor, in the order
//       given, and NAME=VALUE printed as read back; then the unit keeps the
//       changes and restarts, as after "Memorizza modifiche" answered Yes
//
// NAME is the control's name in the editor (CheckRadarEnable,
// ComboRadarSens, EditNumCicliAll, ...). VALUE:
//   check box   0 or 1
//   list        the item's index from 0; get prints -1 when the unit's
//               values match no item
//   number      a decimal number with "." (rounded to the edit's step and
//               held to its limits, as Enter does in the editor)
//   counter     a diagnostic counter, shown only
//
// set checks every value before it writes anything: the whole list is
// first run on a copy of the unit's values in memory, so that a control
// shown or enabled by an earlier value of the same command is accepted,
// and one that is not shown or not usable then is refused with nothing
// written.
//
// Exit codes: 0 done, 1 no unit of this family on the port (or no protocol
// library), 2 usage (an unknown control, one not shown or not usable for
// the unit, a value that is not one of the control's choices), 3 reading
// the unit, a write or the end of the configuration failed (set stops at
// the first failure; the reason is on standard error).
#include "tools/kuv-tool/Command.h"
#include "tools/kuv-tool/UnitSession.h"

#include "KuvPlus/IoData/ParamRules.h"

#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kuv::tool {

namespace {

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 no unit of this family on the port (or no protocol library), 2 usage (an unknown "
    "control, one the editor does not show or let change for the unit, a value that is not a choice), 3 a read, "
    "a write or the end of the configuration failed.";

// One NAME=VALUE of `param set`.
struct TAssignment {
    std::string text;  // as given
    const TParamRule* rule = nullptr;
    const TParamPage* page = nullptr;
    double value = 0;
};

// A decimal number with "." whatever the user's locale, nothing after it.
bool ParseNumber(const std::string& text, double& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::noskipws >> value;
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// The value as the control shows it: whole numbers for check boxes, lists
// and counters, the edit's general format with "." for numbers.
std::string FormatValue(const TParamRule& rule, double value) {
    char text[32];
    if (rule.kind == TParamKind::Number) std::snprintf(text, sizeof text, "%.15g", value);
    else std::snprintf(text, sizeof text, "%d", int(value));
    return text;
}

void PrintControl(const TParamRule& rule, const TStreamDati& data) {
    std::printf("%s=%s\n", rule.name, FormatValue(rule, ParamValue(rule, data)).c_str());
}

int Usage(const char* command, const std::string& what) {
    std::fprintf(stderr, "param %s: %s\n", command, what.c_str());
    return kExitUsage;
}

// Whether the editor shows the control for these values (usage error
// otherwise); `usable` asks also that it takes input.
bool Usable(const char* command, const TParamPage& page, const TParamRule& rule, const TStreamDati& data,
            bool usable, int& exitCode) {
    if (!ParamVisible(page, rule, data)) {
        exitCode = Usage(command, std::string(rule.name) + " is not shown for this unit");
        return false;
    }
    if (usable && !ParamEnabled(rule, data)) {
        exitCode = Usage(command, std::string(rule.name) + " cannot be changed with the unit's present settings");
        return false;
    }
    return true;
}

int Get(const std::string& portName, const std::vector<std::string>& names) {
    std::vector<std::pair<const TParamPage*, const TParamRule*>> asked;
    for (const std::string& name : names) {
        const TParamPage* page = nullptr;
        const TParamRule* rule = FindParamRule(name, &page);
        if (!rule) return Usage("get", "no control " + name + " in the editor");
        asked.emplace_back(page, rule);
    }

    TConsoleUi ui;
    TConsoleBar bar("reading");
    TConnectCode code;
    const auto data = OpenUnit(ui, PortIndexOf(portName), portName, bar, code);
    if (!data) return OpenUnitExit(code);
    int exitCode = kExitDone;
    if (asked.empty()) {
        for (const TParamPage& page : ParamPages())
            for (const TParamRule& rule : page.rules)
                if (ParamVisible(page, rule, *data)) PrintControl(rule, *data);
    } else {
        for (const auto& [page, rule] : asked)
            if (!Usable("get", *page, *rule, *data, false, exitCode)) break;
        if (exitCode == kExitDone)
            for (const auto& [page, rule] : asked) PrintControl(*rule, *data);
    }
    return exitCode;
}

// Confirms each value in its control, in order: what the control's handler
// does, with the number first made what Enter makes of it. Stops at a
// control that is not usable then (kExitUsage) or at a failed write
// (kExitTransfer); `print` prints each value read back.
int Apply(const std::vector<TAssignment>& assignments, TStreamDati& data, bool print) {
    int exitCode = kExitDone;
    for (const TAssignment& a : assignments) {
        if (!Usable("set", *a.page, *a.rule, data, true, exitCode)) return exitCode;
        const double value = a.rule->kind == TParamKind::Number ? ConfirmNumber(a.value, a.rule->number) : a.value;
        const bool written = a.rule->write(data, a.rule->tag, value);
        if (print) PrintControl(*a.rule, data);
        if (!written) {
            std::fprintf(stderr, "param set: stopped at %s, whose write failed; the configuration was not ended\n",
                         a.text.c_str());
            return kExitTransfer;
        }
    }
    return exitCode;
}

// The values run on a copy, in memory, of the items the unit gave: a
// control that the values before it make usable is accepted, and nothing
// reaches the unit before every value is known to be a usable choice.
int Rehearse(const std::vector<TAssignment>& assignments, TStreamDati& unit, TConsoleUi& ui) {
    TStreamDati copy(ui);
    if (!copy.Bound()) return kExitNoUnit;
    TIniText values;
    for (const TStreamDati::TCatalogItem& item : unit.Items()) item.Item->SaveToText(&values);
    for (const TStreamDati::TCatalogItem& item : copy.Items()) item.Item->LoadFromText(&values);
    return Apply(assignments, copy, false);
}

int Set(const std::string& portName, const std::vector<std::string>& texts) {
    std::vector<TAssignment> assignments;
    for (const std::string& text : texts) {
        TAssignment a{text};
        const size_t equals = text.find('=');
        if (equals == std::string::npos) return Usage("set", text + " is not NAME=VALUE");
        const std::string name = text.substr(0, equals), value = text.substr(equals + 1);
        a.rule = FindParamRule(name, &a.page);
        if (!a.rule) return Usage("set", "no control " + name + " in the editor");
        if (a.rule->kind == TParamKind::Counter) return Usage("set", name + " is a counter; it is only shown");
        if (!ParseNumber(value, a.value) || !ParamChoice(*a.rule, a.value))
            return Usage("set", value + " is not a choice of " + name);
        assignments.push_back(a);
    }

    TConsoleUi ui;
    TConsoleBar bar("reading");
    TConnectCode code;
    const auto data = OpenUnit(ui, PortIndexOf(portName), portName, bar, code);
    if (!data) return OpenUnitExit(code);
    if (const int rehearsed = Rehearse(assignments, *data, ui); rehearsed != kExitDone) return rehearsed;
    if (const int applied = Apply(assignments, *data, true); applied != kExitDone) return applied;
    std::fflush(stdout);
    // As "Memorizza modifiche" answered Yes: the unit keeps the changes.
    if (!data->FinishConfiguration()) {
        std::fprintf(stderr, "param set: %s\n", data->MessEndConfigError.c_str());
        return kExitTransfer;
    }
    data->ClearModified();
    return kExitDone;
}

const TCommandRegistration kParam("param", "the parameter editor's controls: show and set them on the unit",
                                  [](CLI::App& param) {
    param.require_subcommand(1);

    struct TArgs {
        std::string Port;
        std::vector<std::string> Words;
    };
    auto getArgs = std::make_shared<TArgs>();
    CLI::App& get = *param.add_subcommand("get", "print NAME=VALUE for the editor's controls shown for the unit");
    AddPortOption(get, getArgs->Port);
    get.add_option("names", getArgs->Words, "controls to print (all shown, in the editor's order, without)")
        ->type_name("NAME");
    get.footer(kExitCodes);
    RunsAs(get, [getArgs] { return Get(getArgs->Port, getArgs->Words); });

    auto setArgs = std::make_shared<TArgs>();
    CLI::App& set = *param.add_subcommand(
        "set", "confirm values in the editor's controls, in order; then the unit keeps them and restarts");
    AddPortOption(set, setArgs->Port);
    set.add_option("values", setArgs->Words,
                   "control and value: a check box 0 or 1, a list its item from 0, a number with \".\"")
        ->type_name("NAME=VALUE")
        ->required();
    set.footer(kExitCodes);
    RunsAs(set, [setArgs] { return Set(setArgs->Port, setArgs->Words); });
});

}  // namespace

}  // namespace kuv::tool
