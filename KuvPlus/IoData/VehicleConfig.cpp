// The vehicle library in the data module: configuration texts of
// "Resources.dll" and the choice of a vehicle configuration.
#include "KuvPlus/IoData/StreamDati.h"

#include "KuvPlus/IoData/UnitHistory.h"
#include "KuvPlus/files/ResourcesFile.h"

namespace kuv {

namespace {

// The unit's CAN code keeps digits 1-12 (its own identity); a vehicle
// choice replaces digits 13-16, the last two bytes.
constexpr size_t kKeptDigits = 12;
constexpr size_t kVehicleDigits = 4;

}  // namespace

std::string TStreamDati::ReadResource(int block) { return ReadResourceText(resourcesPath_, block); }

TVehicleApply TStreamDati::ApplyVehicleConfig(int block, const std::string& nodeCode, TProgressBar* bar) {
    const std::string text = ReadResource(block);
    if (text.empty()) return TVehicleApply::NoText;
    // The unit's configuration before the choice rewrites its vehicle group.
    TakeSnapshot(kEventVehicle);

    // Taken before the text's pass, which gives CanCode the text's value or
    // its default: the unit keeps its own first twelve digits.
    const std::string kept = GetCanCodeHex().substr(0, kKeptDigits);
    TIniText configuration(text);
    TransferItems(FromText, kGroupVehicle, nullptr, &configuration);
    const std::string vehicle = nodeCode.size() > kKeptDigits ? nodeCode.substr(kKeptDigits, kVehicleDigits) : "";
    SetCanCodeHex(kept + vehicle);

    if (Proto && Proto->IsConnected() && !TransferItems(ToEcu, kGroupVehicle, bar, nullptr))
        return TVehicleApply::WriteFailed;
    return TVehicleApply::Loaded;
}

}  // namespace kuv
