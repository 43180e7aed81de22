// What the commands that work with a unit share: their exit codes and the
// data module connected to the unit as the program connects.
#pragma once

#include "ConsoleUi.h"

#include "IoData/EcuConnection.h"
#include "IoData/StreamDati.h"

#include <memory>
#include <string>

namespace kuv::tool {

// Exit codes of the unit commands (2, usage, is kExitUsage of Command.h).
constexpr int kExitDone = 0;
constexpr int kExitNoUnit = 1;     // no unit of this family on the port, or no protocol library
constexpr int kExitTransfer = 3;   // a transfer, a write or the end of the configuration failed

// The data module connected to the unit at `port` exactly as the program
// connects: identity and status checks, initialisation when the unit asks,
// and the whole configuration loaded, with `bar` showing the read. Prints
// the reason and returns none (with the code in `code`) when there is no
// such unit.
std::unique_ptr<TStreamDati> OpenUnit(TConsoleUi& ui, int port, const std::string& portName, TConsoleBar& bar,
                                      TConnectCode& code);

// The exit code of a failed OpenUnit.
inline int OpenUnitExit(TConnectCode code) { return code == TConnectCode::Transfer ? kExitTransfer : kExitNoUnit; }

}  // namespace kuv::tool
