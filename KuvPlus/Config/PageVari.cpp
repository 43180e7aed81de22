// Miscellaneous page: CAN-bus options and accessories.
#include "KuvPlus/Config/ConfigRows.h"

namespace kuv::config {

namespace {

// Parent name for every check on the miscellaneous page.
constexpr const char* kPage = "TabVari";

// All checks start at x 30 with a width of 550, mostly 30 pixels apart. The y jumps from 60 to
// 120, leaving one step empty, and from 150 to 201 before the steering lock check.
constexpr TControlRow kRows[] = {
    CheckRow(kPage, "CheckEnableP15Can", 30, 30, "Abilita chiave quadro da CAN", 550),
    CheckRow(kPage, "CheckEnableDoorsCan", 30, 60, "Abilita lettura stato porte da CAN", 550),
    CheckRow(kPage, "CheckDisArmFromCan", 30, 120, "Ignora inserimento da CAN", 550),
    CheckRow(kPage, "CheckDisDisarmFromCan", 30, 150, "Ignora disinserimento da CAN", 550),
    CheckRow(kPage, "CheckEnableZumFunction", 30, 201, "Abilita gestione blocca sterzo STERZAX", 550, &kText,
             "CheckZumFunction"),
    CheckRow(kPage, "CheckEnableAccel", 30, 243, "Abilita accelerometro", 550),
    CheckRow(kPage, "CheckDisableExclAccelRadar", 30, 273, "Disattiva esclusione temporanea accelerometro ", 550),
    CheckRow(kPage, "CheckEnableTRX5", 30, 304, "Abilita transponder TRX5", 550),
};

}  // namespace

// This page has no follower pairs, so an empty list goes with its rows.
TPageRows VariRows() { return {kRows, {}}; }

}  // namespace kuv::config
