// kuv-tool sub-commands. Each command group lives in its own Cmd*.cpp file
// and registers itself with a static TCommandRegistration.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kuv::tool {

// args: the words after the command name. Returns the process exit code.
using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct TCommandRegistration {
    TCommandRegistration(std::string name, std::string usage, CommandFn run);
};

// "COM3" (any letter case) -> port index 2; -1 when it is not a port name
// of COM1..COM256.
int PortIndexOf(const std::string& name);

// "--name value" lookup in args; empty when missing.
std::string OptionValue(const std::vector<std::string>& args, const std::string& name);
// Words of args that are neither options nor their values.
std::vector<std::string> Positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& optionsWithValue);

}  // namespace kuv::tool
