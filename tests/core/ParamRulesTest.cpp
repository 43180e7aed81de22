// The parameter editor's value rules on the data module over the fake
// protocol object: what each control shows for an element pattern, the
// writes a confirmed value sends to the unit (in order), and when controls
// are shown and usable.
#include "FakeDataModule.h"
#include "KuvPlus/IoData/ParamRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kuv::test {
namespace {

using TOp = TFakeProto::TOp;

// The fixture drives the rules against a TFakeDataModule: m-> is the data module, m.proto the fake
// protocol object recording writes and m.ui the message boxes shown. Control names are looked up
// through FindParamRule.
class ParamRulesTest : public ::testing::Test {
protected:
    // Items as a configuration text gives them ("PAR25R00=0003_0001");
    // every other item at its default. Values from text are sign-extended
    // 16-bit numbers.
    void Load(const std::string& lines) {
        // Each call rebuilds the items from this text alone, so a test may call Load again to
        // switch to another pattern; all lines must belong to the "[Default]" section.
        TIniText text("[Default]\n" + lines);
        ASSERT_TRUE(m->TransferItems(FromText, kGroupsAll, nullptr, &text));
    }
    void SetSubModel(int subModel) { ASSERT_TRUE(m->EcuSubModel->SetValue(subModel)); }
    // From here on the unit is connected: setters write through and the
    // fake records what they send.
    void Connect() {
        // Clearing the log here leaves only the writes of the next confirmation; writes sent by
        // Load or SetSubModel before connecting are not checked.
        m.proto.connected = true;
        m.proto.calls.clear();
    }
    static const TParamRule& Rule(const char* name) {
        const TParamRule* rule = FindParamRule(name);
        // Throws rather than returning null, so a misspelled control name fails the test instead
        // of being dereferenced.
        if (!rule) throw std::logic_error(std::string("no rule ") + name);
        return *rule;
    }
    // What the control would display from memory: a list index, 0 or 1 for a check box, or a
    // number; -1 is the list value when no choice matches the stored pattern.
    double Shown(const char* name) { return ParamValue(Rule(name), *m); }
    // Confirms `value` in the control: the writes it sent.
    std::vector<std::string> Confirm(const char* name, double value) {
        Connect();
        const TParamRule& rule = Rule(name);
        // Each rule receives its own tag, which tells one instance of a repeated control (such as
        // IN1 or OUT3) from another.
        EXPECT_TRUE(rule.write(*m, rule.tag, value)) << name;
        return m.proto.ItemCalls();
    }
    bool Visible(const char* name) {
        const TParamPage* page = nullptr;
        // Unlike Rule, an unknown name gives false here instead of throwing; ParamVisible also
        // needs the page, which FindParamRule returns through its second argument.
        const TParamRule* rule = FindParamRule(name, &page);
        return rule && ParamVisible(*page, *rule, *m);
    }
    bool Enabled(const char* name) { return ParamEnabled(Rule(name), *m); }

    TFakeDataModule m;
};

using TCalls = std::vector<std::string>;

// One element pattern, the control's value for it, a confirmed value and
// what that sends, in order.
struct TRuleCase {
    // Case label, also turned into the test name.
    const char* what;
    const char* control;
    const char* items;  // configuration text lines; "" for the defaults
    // -1 means the stored pattern matches no list choice, and confirming -1 stands for leaving the
    // list with no selection.
    double shown;
    double confirmed;
    TCalls writes;
};

class RuleCaseTest : public ParamRulesTest, public ::testing::WithParamInterface<TRuleCase> {};

// After the writes, no message box may appear, and the module must be marked modified unless the
// case expects no write.
TEST_P(RuleCaseTest, ShowsThePatternAndWritesTheChoice) {
    const TRuleCase& c = GetParam();
    Load(c.items);
    EXPECT_EQ(Shown(c.control), c.shown);
    EXPECT_EQ(Confirm(c.control, c.confirmed), c.writes);
    EXPECT_TRUE(m.ui.boxes.empty());
    EXPECT_TRUE(m->IsModified() || c.writes.empty());
}

// Writes read "WriteItemElement item[element]=value" or "WriteItemCell item[row][col]=value" with
// decimal item numbers, while text keys are hex: "PAR25R00=0003_000F" is item 37, and element 1
// holds 15. Text values are sign-extended, so FFC0 is -64 and FFFF is -1, shown as 255 when a
// control keeps the low 8 bits or 65535 when it reads 16 bits unsigned. Controls built on bits
// send one write per bit, in order. Output times divide seconds by PAR21, read as milliseconds:
// 0.5 s over 7 gives 71.4, cut to 71.
const TRuleCase kRuleCases[] = {
    // General page.
    {"in service", "ComboEcuStatus", "", 1, 0, {"WriteItemElement 31[0]=3998"}},
    {"out of service", "ComboEcuStatus", "PAR1FR00=0F9E_0000_0000_0000_0000", 0, 1, {"WriteItemElement 31[0]=3999"}},
    // Radar page.
    {"sensitivity 15: none; no selection writes the middle one", "ComboRadarSens", "PAR25R00=0003_000F", -1, -1,
     {"WriteItemElement 37[1]=1"}},
    {"sensitivity high", "ComboRadarSens", "PAR25R00=0003_0002", 2, 2, {"WriteItemElement 37[1]=2"}},
    {"sensitivity low", "ComboRadarSens", "", 1, 0, {"WriteItemElement 37[1]=0"}},
    {"period 3: none; no selection writes nothing", "ComboRadarDaysOff", "PAR25R00=0003_0001_001E_0003", -1, -1,
     {}},
    {"period 8 days", "ComboRadarDaysOff", "", 0, 1, {"WriteItemElement 37[3]=17"}},
    {"period always on", "ComboRadarDaysOff", "PAR25R00=0003_0001_001E_0000", 3, 2, {"WriteItemElement 37[3]=25"}},
    {"period from text, sign-extended: none", "ComboRadarDaysOff", "PAR25R00=0003_0001_001E_FFC0", -1, 3,
     {"WriteItemElement 37[3]=0"}},
    {"anti-masking", "CheckRadarEnMask", "", 1, 0, {"WriteItemElement 37[0]=1"}},
    // Signalling page.
    {"blinker pulse", "ComboBlinkerType", "", 0, 1, {"WriteItemElement 36[0]=4", "WriteItemElement 36[0]=6"}},
    {"blinker both bits: none; no selection writes the pulse", "ComboBlinkerType", "PAR24R00=0007", -1, -1,
     {"WriteItemElement 36[0]=5", "WriteItemElement 36[0]=5"}},
    {"blinker continuous to relay", "ComboBlinkerType", "PAR24R00=0006", 1, 2,
     {"WriteItemElement 36[0]=6", "WriteItemElement 36[0]=4"}},
    {"blinker relay", "ComboBlinkerType", "PAR24R00=0004", 2, 0,
     {"WriteItemElement 36[0]=4", "WriteItemElement 36[0]=5"}},
    {"flash needs both bits", "CheckEnableFrecceApCh", "PAR1FR00=0004", 0, 1,
     {"WriteItemElement 31[0]=4", "WriteItemElement 31[0]=12"}},
    {"remote flash is inverted: 0x02 alone unchecks", "CheckCanNoFrApCh",
     "PAR2FR00=0000_0002_0002_0008_0000_0000_0006", 0, 1,
     {"WriteItemElement 47[1]=0", "WriteItemElement 47[1]=0"}},
    {"remote flash off sets both", "CheckCanNoFrApCh", "PAR2FR00=0000_0000", 1, 0,
     {"WriteItemElement 47[1]=2", "WriteItemElement 47[1]=6"}},
    {"buzzer off clears 0x01 then 0x02", "CheckSirenaBuzzerApCh", "", 1, 0,
     {"WriteItemElement 38[0]=14", "WriteItemElement 38[0]=12"}},
    {"alarm cycles from text, sign-extended: low 8 bits", "EditNumCicliAll", "PAR37R00=FFFF", 255, 5,
     {"WriteItem 55=5"}},
    {"pre-alarm time from text, sign-extended: unsigned 16 bits", "EditRitPreAll1", "PAR22R00=0000_FFFF", 65535, 9,
     {"WriteItemElement 34[1]=9"}},
    {"buzzer volume", "EditSirenaVolumeBuzzer", "", 7, 50, {"WriteItemElement 38[1]=50"}},
    // Engine block page.
    {"delayed block is the bit clear", "CheckAutoInsBMIstantaneo", "", 0, 0, {"WriteItemElement 59[0]=1"}},
    {"delayed block on clears the bit", "CheckAutoInsBMIstantaneo", "", 0, 1, {"WriteItemElement 59[0]=0"}},
    {"block delay", "EditAutoInsBMTimeRit", "", 5, 10, {"WriteItemElement 59[1]=10"}},
    {"transponder search delay reaches the unit", "EditDelayFindTrx5NL", "PAR3CR00=000F_0003", 3, 200,
     {"WriteItemElement 60[1]=200"}},
    // Inputs.
    {"contact NA positivo", "ComboInstTypeIn0", "PAR29R00=001E_0003\nPAR28R05=0064_00C8_0001", 2, 3,
     {"WriteItemCell 41[0][1]=7", "WriteItemCell 40[5][2]=1"}},
    {"contact mode 3 polarity 2: none; no selection disables", "ComboInstTypeIn1",
     "PAR29R01=0000_0003\nPAR28R06=0064_00C8_0002", -1, -1,
     {"WriteItemCell 41[1][1]=0", "WriteItemCell 40[6][2]=0"}},
    {"contact NA negativo by default", "ComboInstTypeIn0", "", 1, 2,
     {"WriteItemCell 41[0][1]=3", "WriteItemCell 40[5][2]=1"}},
    {"delay ritardato writes 30 s", "ComboInstRitIn1", "", 0, 1, {"WriteItemCell 41[1][0]=30"}},
    {"delay istantaneo writes 0", "ComboInstRitIn0", "", 1, 0, {"WriteItemCell 41[0][0]=0"}},
    {"delay value", "EditInstDelayIn0", "", 30, 100, {"WriteItemCell 41[0][0]=100"}},
    {"filter 200: none; no selection writes the long one", "ComboInstFilterIn0", "PAR28R05=00C8_00C8_0003", -1, -1,
     {"WriteItemCell 40[5][0]=600"}},
    {"filter short", "ComboInstFilterIn1", "PAR28R06=0258_00C8_0003", 1, 0, {"WriteItemCell 40[6][0]=100"}},
    // Outputs.
    {"function chiusura", "ComboInstTypeOut0", "", 1, 5,
     {"WriteItemCell 32[0][0]=512", "WriteItemCell 32[0][1]=1504", "WriteItemCell 32[0][2]=0",
      "WriteItemCell 32[0][3]=0", "WriteItemCell 32[0][4]=28", "WriteItemCell 32[0][5]=0",
      "WriteItemCell 32[0][6]=0"}},
    {"function (8, 1): none; no selection writes zeros", "ComboInstTypeOut3", "PAR20R03=0008_0001", -1, -1,
     {"WriteItemCell 32[3][0]=0", "WriteItemCell 32[3][1]=0", "WriteItemCell 32[3][2]=0", "WriteItemCell 32[3][3]=0",
      "WriteItemCell 32[3][4]=0", "WriteItemCell 32[3][5]=0", "WriteItemCell 32[3][6]=0"}},
    {"function from text, sign-extended: none", "ComboInstTypeOut2", "PAR20R02=FFFF_05E0", -1, 6,
     {"WriteItemCell 32[2][0]=1", "WriteItemCell 32[2][1]=480", "WriteItemCell 32[2][2]=0",
      "WriteItemCell 32[2][3]=0", "WriteItemCell 32[2][4]=28", "WriteItemCell 32[2][5]=0",
      "WriteItemCell 32[2][6]=0"}},
    {"ap.specchi", "ComboInstTypeOut1", "PAR20R01=0060_0001_0000_0008_0010_0000_0001", 4, 3,
     {"WriteItemCell 32[1][0]=12", "WriteItemCell 32[1][1]=480", "WriteItemCell 32[1][2]=0",
      "WriteItemCell 32[1][3]=8", "WriteItemCell 32[1][4]=16", "WriteItemCell 32[1][5]=0",
      "WriteItemCell 32[1][6]=1"}},
    {"two pulses", "ComboInstChiudiOut0", "", 0, 1, {"WriteItemCell 32[0][5]=8", "WriteItemCell 32[0][6]=2"}},
    {"pulse count 3: none; no selection writes two", "ComboInstChiudiOut0",
     "PAR20R00=0008_01E0_0000_0008_0010_0000_0003", -1, -1,
     {"WriteItemCell 32[0][5]=8", "WriteItemCell 32[0][6]=2"}},
    {"intermittent keeps the other flags", "ComboInstAllarmeOut2", "", 1, 0,
     {"WriteItemCell 32[2][3]=4", "WriteItemCell 32[2][4]=20", "WriteItemCell 32[2][5]=4"}},
    {"continuous", "ComboInstAllarmeOut2", "PAR20R02=0200_05E0_0000_0004_0014_0004", 0, 1,
     {"WriteItemCell 32[2][3]=0", "WriteItemCell 32[2][4]=28", "WriteItemCell 32[2][5]=0"}},
    {"state fisso to temporiz.", "ComboInstStatoOut3", "", 0, 1,
     {"WriteItemCell 32[3][3]=100", "WriteItemCell 32[3][4]=16", "WriteItemCell 32[3][6]=1"}},
    {"state temporiz. to fisso", "ComboInstStatoOut3", "PAR20R03=0001_01E0_0000_0064_0010_0000_0001", 1, 0,
     {"WriteItemCell 32[3][3]=0", "WriteItemCell 32[3][4]=28", "WriteItemCell 32[3][6]=0"}},
    {"excludable", "CheckInstExcludedOut3", "", 0, 1, {"WriteItemCell 32[3][4]=30"}},
    // Output times: seconds to whole units of OutputTimeUnit.
    {"2 s at 100 ms", "EditInstTempoOut0", "", 0.8, 2, {"WriteItemCell 32[0][3]=20"}},
    {"the least time at 100 ms", "EditInstTempoOut0", "", 0.8, 0.1, {"WriteItemCell 32[0][3]=1"}},
    {"units cut toward zero", "EditInstTempoOut0", "PAR21R00=0007", 0.1, 0.5, {"WriteItemCell 32[0][3]=71"}},
    {"temporiz. shows 10 s", "EditInstTempoOut3", "PAR20R03=0001_01E0_0000_0064_0010_0000_0001", 10, 10,
     {"WriteItemCell 32[3][3]=100"}},
    {"90 s at 1 ms is held to 65535 units", "EditInstTempoOut0", "PAR21R00=0001", 0, 90,
     {"WriteItemCell 32[0][3]=65535"}},
    {"no time unit: nothing written", "EditInstTempoOut0", "PAR21R00=0000", 0, 5, {}},
};

// gtest accepts only letters, digits and underscores in names, so everything else in `what` is
// dropped; two labels that reduce to the same name would clash at registration.
INSTANTIATE_TEST_SUITE_P(, RuleCaseTest, ::testing::ValuesIn(kRuleCases), [](const auto& testCase) {
    std::string name;
    for (const char* p = testCase.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

TEST_F(ParamRulesTest, AfterAChoiceTheControlShowsIt) {
    // Confirmed values read back as chosen, for every list item and both
    // states of every check box a sub-model 6 unit shows (a function list
    // ends on "stato", which brings its state list and box into view).
    SetSubModel(6);
    // Writes stay in memory from one control to the next, so a later rule sees the choices already
    // made; for example, the last function choice brings the state list and box of that output
    // into view before the loop reaches them.
    for (const TParamPage& page : ParamPages()) {
        for (const TParamRule& rule : page.rules) {
            if (!ParamVisible(page, rule, *m)) continue;
            // Edits and counters have no fixed choices, so they get zero passes here.
            const int choices = rule.kind == TParamKind::List ? rule.items : rule.kind == TParamKind::Check ? 2 : 0;
            for (int choice = 0; choice < choices; ++choice) {
                Connect();
                ASSERT_TRUE(rule.write(*m, rule.tag, choice));
                EXPECT_EQ(ParamValue(rule, *m), choice) << rule.name;
            }
        }
    }
    EXPECT_TRUE(m.ui.boxes.empty());
}

TEST_F(ParamRulesTest, FailedWriteStopsTheRestOfTheChoice) {
    Connect();
    // The first write of ComboInstTypeIn0 goes to item 41, so it fails at once and the second
    // write, to item 40, is never sent.
    m.proto.Fail(TOp::Write, 41, efNegative);
    EXPECT_FALSE(Rule("ComboInstTypeIn0").write(*m, 0, 2));
    EXPECT_EQ(m.proto.ItemCalls(), (TCalls{"WriteItemCell 41[0][1]=3"}));
    ASSERT_EQ(m.ui.boxes.size(), 1u);
    EXPECT_EQ(m.ui.boxes[0].text, m->MessSetDataError);
    // The default pattern still reads as 1 because memory is left unchanged after a failed write.
    EXPECT_EQ(Shown("ComboInstTypeIn0"), 1) << "memory still holds what the unit holds";
}

TEST_F(ParamRulesTest, CountersShowTheirUnsignedValueAndNeverWrittenAsZero) {
    // The counter value comes first and its index second; 65535 is how a never-written counter
    // reads, so EditEventCnt0 shows 0.
    ASSERT_TRUE(m->EventCounters->SetValue(65535, 0));
    ASSERT_TRUE(m->EventCounters->SetValue(65534, 13));
    ASSERT_TRUE(m->EventCounters->SetValue(-2, 4));
    EXPECT_EQ(Shown("EditEventCnt0"), 0);
    EXPECT_EQ(Shown("EditEventCnt13"), 65534);
    // -2 stored in 16 bits is 0xFFFE and shows as 65534, like counter 13.
    EXPECT_EQ(Shown("EditEventCnt4"), 65534);
    // Counters are read-only: their rules carry no write function.
    EXPECT_EQ(Rule("EditEventCnt0").write, nullptr);
}

// The controls shown for a sub-model (those whose showing depends on it).
std::set<std::string> ShownOf(TStreamDati& data, const std::vector<std::string>& names) {
    std::set<std::string> shown;
    for (const std::string& name : names) {
        const TParamPage* page = nullptr;
        const TParamRule* rule = FindParamRule(name, &page);
        // A name with no rule counts as not shown rather than failing.
        if (rule && ParamVisible(*page, *rule, data)) shown.insert(name);
    }
    return shown;
}

struct TSubModelCase {
    int subModel;
    std::set<std::string> shown;
};

class SubModelTest : public ParamRulesTest, public ::testing::WithParamInterface<TSubModelCase> {};

TEST_P(SubModelTest, ShowsTheControlsOfTheUnit) {
    SetSubModel(GetParam().subModel);
    // The twenty controls whose showing depends on the sub-model; each case lists the ones that
    // must show, compared as sets so order does not matter.
    const std::vector<std::string> dependent = {
        "CheckSirenaHrnD",   "CheckSirenaHrnDCheckConn", "CheckEnableAutoInsBM",    "EditDelayFindTrx5NL",
        "CheckEnableInvReleBmNL", "CheckEnableZumFunction", "CheckEnableAccel", "CheckDisableExclAccelRadar",
        "CheckEnableTRX5",   "ComboInstTypeIn1",         "ComboInstFilterIn1",      "ComboInstTypeOut0",
        "ComboInstTypeOut1", "ComboInstChiudiOut0",      "EditInstTempoOut1",       "EditEventCnt5",
        "EditEventCnt14",    "ComboInstTypeIn0",         "ComboInstTypeOut2",       "EditEventCnt4"};
    EXPECT_EQ(ShownOf(*m, dependent), GetParam().shown);
}

// Sub-model 3 shows four of them and sub-model 4 fourteen; sub-model 6 shows all but
// CheckEnableZumFunction, which shows for 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    , SubModelTest,
    ::testing::Values(
        TSubModelCase{3, {"CheckEnableZumFunction", "ComboInstTypeIn0", "ComboInstTypeOut2", "EditEventCnt4"}},
        TSubModelCase{4,
                      {"CheckSirenaHrnD", "CheckEnableAutoInsBM", "CheckEnableZumFunction", "ComboInstTypeIn1",
                       "ComboInstFilterIn1", "ComboInstTypeOut0", "ComboInstTypeOut1", "ComboInstChiudiOut0",
                       "EditInstTempoOut1", "EditEventCnt5", "EditEventCnt14", "ComboInstTypeIn0",
                       "ComboInstTypeOut2", "EditEventCnt4"}},
        TSubModelCase{6,
                      {"CheckSirenaHrnD", "CheckSirenaHrnDCheckConn", "CheckEnableAutoInsBM", "EditDelayFindTrx5NL",
                       "CheckEnableInvReleBmNL", "CheckEnableAccel", "CheckDisableExclAccelRadar", "CheckEnableTRX5",
                       "ComboInstTypeIn1", "ComboInstFilterIn1", "ComboInstTypeOut0", "ComboInstTypeOut1",
                       "ComboInstChiudiOut0", "EditInstTempoOut1", "EditEventCnt5", "EditEventCnt14",
                       "ComboInstTypeIn0", "ComboInstTypeOut2", "EditEventCnt4"}}),
    [](const auto& testCase) { return "SubModel" + std::to_string(testCase.param.subModel); });

TEST_F(ParamRulesTest, OptionListsFollowTheFunctionAndTheContactType) {
    // Defaults: OUT1 chiusura, OUT2 apertura, OUT3 allarme, OUT4 stato fisso.
    EXPECT_TRUE(Visible("ComboInstChiudiOut0"));
    EXPECT_TRUE(Visible("EditInstTempoOut0"));
    EXPECT_FALSE(Visible("ComboInstChiudiOut1"));
    EXPECT_TRUE(Visible("EditInstTempoOut1"));
    EXPECT_TRUE(Visible("ComboInstAllarmeOut2"));
    EXPECT_FALSE(Visible("EditInstTempoOut2"));
    EXPECT_TRUE(Visible("ComboInstStatoOut3"));
    EXPECT_TRUE(Visible("CheckInstExcludedOut3"));
    EXPECT_FALSE(Visible("EditInstTempoOut3")) << "fisso has no time";
    // IN1 NC negativo with a delay, IN2 NC negativo without.
    EXPECT_TRUE(Visible("EditInstDelayIn0"));
    EXPECT_TRUE(Visible("ComboInstRitIn1"));
    EXPECT_FALSE(Visible("EditInstDelayIn1"));
    // Mode 0 on IN1 is disabilitato, and (8, 1) on OUT1 matches no function, so both lose the
    // controls that depend on them.
    Load("PAR29R00=001E_0000\nPAR28R05=0064_00C8_0000\nPAR20R00=0008_0001");
    EXPECT_FALSE(Visible("ComboInstRitIn0")) << "disabilitato";
    EXPECT_FALSE(Visible("EditInstDelayIn0"));
    EXPECT_FALSE(Visible("ComboInstChiudiOut0")) << "no function";
    EXPECT_FALSE(Visible("EditInstTempoOut0"));
}

TEST_F(ParamRulesTest, DependentControlsAreUsableOnlyWhileTheirOptionIsOn) {
    // Each Load resets every unnamed item to its default, so these four items alone decide which
    // controls are usable.
    Load("PAR25R00=0000\nPAR1FR00=0000\nPAR26R00=0001\nPAR3BR00=0001");
    for (const char* name : {"CheckRadarEnMask", "ComboRadarSens", "EditRitPreAll1", "CheckSirenaHrnCBuzzEnable",
                             "EditSirenaVolumeBuzzer", "CheckAutoInsBMIstantaneo", "EditAutoInsBMTimeRit"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("ComboRadarDaysOff")) << "the period does not depend on the radar";
    // With the radar, alarm and siren options on, every control except the block delay becomes
    // usable.
    Load("PAR25R00=0001\nPAR1FR00=1020\nPAR26R00=0003\nPAR3BR00=0001");
    for (const char* name : {"CheckRadarEnMask", "ComboRadarSens", "EditRitPreAll1", "CheckSirenaHrnCBuzzEnable",
                             "EditSirenaVolumeBuzzer", "CheckAutoInsBMIstantaneo"})
        EXPECT_TRUE(Enabled(name)) << name;
    // PAR3BR00=0001 sets the bit whose clear state means a delayed block, so the delay stays
    // greyed.
    EXPECT_FALSE(Enabled("EditAutoInsBMTimeRit")) << "the block comes at once";
    // Clearing that bit while keeping 0x1000 in item 31 makes the delay usable; the next Load
    // differs only in dropping 0x1000.
    Load("PAR1FR00=1000\nPAR3BR00=0000");
    EXPECT_TRUE(Enabled("EditAutoInsBMTimeRit"));
    Load("PAR1FR00=0000\nPAR3BR00=0000");
    EXPECT_FALSE(Enabled("EditAutoInsBMTimeRit")) << "checked but not usable";
}

struct TNumberCase {
    // The value typed in the control before confirmation.
    double typed;
    TNumberFormat format;
    double confirmed;
};

TEST(ConfirmNumber, RoundsToTheStepThenHoldsToTheLimits) {
    // Read from the cases, the format gives the step, then the upper limit, then the lower limit;
    // halves round up (2.25 at step 0.5 gives 2.5, -1.25 gives -1), a zero limit holds nothing (-5
    // and 2.5 pass), and a zero step skips rounding; rounding comes first, so 9.96 becomes 10 and
    // is then held to 9.
    const TNumberCase cases[] = {
        {300, {1, 255, 0}, 255}, {0, {0.1, 90, 0.1}, 0.1},  {12.34, {0.1, 90, 0.1}, 12.3},
        {-5, {1, 0, 0}, -5},     {2.25, {0.5, 0, 0}, 2.5},  {-1.25, {0.5, 0, 0}, -1},
        {9.96, {0.1, 9, 1}, 9},  {0.4, {1, 10, 1}, 1},      {7, {0, 10, 1}, 7},
    };
    for (const TNumberCase& c : cases)
        EXPECT_DOUBLE_EQ(ConfirmNumber(c.typed, c.format), c.confirmed) << c.typed;
}

TEST(ParamPages, NamesAreUniqueAndEveryControlHasItsParts) {
    std::set<std::string> names;
    for (const TParamPage& page : ParamPages()) {
        for (const TParamRule& rule : page.rules) {
            EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
            EXPECT_NE(rule.show, nullptr) << rule.name;
            // A rule has no write function exactly when it is a counter, matching
            // CountersShowTheirUnsignedValueAndNeverWrittenAsZero.
            EXPECT_EQ(rule.write == nullptr, rule.kind == TParamKind::Counter) << rule.name;
            if (rule.kind == TParamKind::List) {
                EXPECT_GE(rule.items, 2) << rule.name;
            }
        }
    }
    // 83 controls in all; adding or removing a control changes this sum, and the names must stay
    // unique because FindParamRule looks controls up by name.
    EXPECT_EQ(names.size(), 1u + 4 + 12 + 8 + 32 + 8 + 18);
}

}  // namespace
}  // namespace kuv::test
