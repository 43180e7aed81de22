// What the commands that work with a unit share: their exit codes, the
// data module connected to the unit as the program connects, the write path
// of `kuv-tool write`, and reading a configuration file of either kind.
#pragma once

#include "tools/kuv-tool/ConsoleUi.h"

#include "KuvPlus/IoData/EcuConnection.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "common/IniText.h"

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
// such unit. `setup` is the data module's (the vehicle library's file).
std::unique_ptr<TStreamDati> OpenUnit(TConsoleUi& ui, int port, const std::string& portName, TConsoleBar& bar,
                                      TConnectCode& code, TStreamDatiSetup setup = {});

// The exit code of a failed OpenUnit.
inline int OpenUnitExit(TConnectCode code) { return code == TConnectCode::Transfer ? kExitTransfer : kExitNoUnit; }

// The write path: connects, stores the unit's configuration as a snapshot
// for `event` (UnitHistory.h), loads `text` into the items and writes them
// all to the unit, which keeps them and restarts. Exit code: done, no unit,
// or transfer.
int WriteToUnit(const std::string& portName, TIniText text, const char* event);

// Custom configuration files ("*.c40") are cipher containers; any other
// file is plain configuration text.
bool IsContainerFile(const std::string& path);

// The configuration text of a file of either kind (a leading UTF-8 byte
// order mark dropped); empty when it cannot be read or holds no
// configuration (ConfigCheck.h), with the reason in `reason` when given
// ("/etc/hostname holds no configuration (...)").
std::string ReadConfigurationFile(const std::string& path, std::string* reason = nullptr);

}  // namespace kuv::tool
