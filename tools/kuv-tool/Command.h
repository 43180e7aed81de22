// kuv-tool commands. Each command lives in a Cmd*.cpp file and registers
// itself with a static TCommandRegistration: its name, one line for the
// command list, and a setup that gives the command's parser its options,
// arguments or subcommands and says, with RunsAs, what runs when the
// command line selects it.
//
// Options are spelled the same in every command: --port for the serial
// port, --file for a file the command reads, --out for one it writes,
// --trace for the protocol trace of a command that talks to a unit.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace kuv::tool {

// A command line the parser refuses ends with this code; commands use it
// for their own usage and file errors too.
constexpr int kExitUsage = 2;

// Runs a selected command after the whole command line parsed; returns the
// process exit code.
using CommandRun = std::function<int()>;

struct TCommandRegistration {
    using Setup = std::function<void(CLI::App& command)>;
    TCommandRegistration(std::string name, std::string description, Setup setup);
};

// `run` runs when the command line ends at `command` (the registered
// command itself or one of the subcommands its setup added).
void RunsAs(CLI::App& command, CommandRun run);

// --port COMn, required: the serial port COM1 to COM256. Adds --trace too.
CLI::Option* AddPortOption(CLI::App& command, std::string& portName);
// --trace FILE: once the command has run, whatever its outcome, the
// protocol trace of every protocol object it used is written to FILE as
// text (one frame a line, ProtoKuv/ProtoTrace.h); a library without the
// support entry gives a file that says so.
CLI::Option* AddTraceOption(CLI::App& command);
// --file FILE: a file the command reads. With a `positional` name the file
// may also be given as that positional argument, in the order options are
// added.
CLI::Option* AddFileOption(CLI::App& command, std::string& path, const std::string& description,
                           const std::string& positional = {});
// --out FILE: a file the command writes; `positional` as for --file.
CLI::Option* AddOutOption(CLI::App& command, std::string& path, const std::string& description,
                          const std::string& positional = {});

// A whole number from 0 up; anything else is refused as "WORD is not a
// <what>" (a table number, a block number).
CLI::Validator WholeNumber(const std::string& what);

// "COM3" (any letter case) -> port index 2; -1 when it is not a port name
// of COM1..COM256.
int PortIndexOf(const std::string& name);

// Parses the command line and runs the selected command: its exit code,
// 0 after --help or --version, kExitUsage for a refused command line.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace kuv::tool
