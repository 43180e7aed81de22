#include "tools/kuv-tool/Command.h"

#include "common/FileUtil.h"
#include "common/ProtoKuvLibrary.h"
#include "common/Text.h"
#include "common/Version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace kuv::tool {

namespace {

constexpr const char* kToolName = "kuv-tool";

struct TEntry {
    std::string description;
    TCommandRegistration::Setup setup;
};

// By name, so that the command list reads the same whatever order the
// command files were linked in.
std::map<std::string, TEntry>& Registry() {
    static std::map<std::string, TEntry> registry;
    return registry;
}

// What runs for each runnable command of the parser being built.
std::map<const CLI::App*, CommandRun>& Runs() {
    static std::map<const CLI::App*, CommandRun> runs;
    return runs;
}

// The command the parse ended at (the tool itself when none was named).
const CLI::App* Selected(const CLI::App& tool) {
    const CLI::App* at = &tool;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return at;
}

// "kuv-tool config encode" for the encode subcommand of config.
std::string CommandPath(const CLI::App& tool, const CLI::App* at) {
    std::string path = kToolName;
    for (const CLI::App* a = &tool; a != at;) {
        a = a->get_subcommands().front();
        path += " " + a->get_name();
    }
    return path;
}

// A refused command line, in one style for every command: what is wrong,
// then where the usage is, both on standard error.
int UsageError(const CLI::App& tool, const CLI::ParseError& error) {
    const CLI::App* at = Selected(tool);
    std::string message = error.what();
    if (at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
        const std::vector<std::string> words = at->remaining();
        if (words.empty()) message = "a command is required";
        else if (words.front().rfind('-', 0) == 0) message = "unknown option " + words.front();
        else message = "unknown command " + words.front();
    }
    // A file missing from both forms goes by the name the usage line shows.
    for (const CLI::Option* opt : at->get_options())
        if (opt->get_positional() && opt->nonpositional() && message == opt->get_name() + " is required")
            message = opt->get_name(true, false) + " is required";
    const std::string path = CommandPath(tool, at);
    std::fprintf(stderr, "%s: %s\nRun \"%s --help\" for the usage.\n", path.c_str(), message.c_str(), path.c_str());
    return kExitUsage;
}

// Help as the parser writes it, except for a file that may be given either
// way: listed with the arguments by its name alone, and with the options as
// the same thing named.
class THelpFormatter final : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool isPositional) const override {
        if (!opt->get_positional() || !opt->nonpositional()) return Formatter::make_option(opt, isPositional);
        std::stringstream out;
        const std::string positional = opt->get_name(true, false);
        if (isPositional)
            CLI::detail::format_help(out, positional + (opt->get_required() ? " REQUIRED" : ""),
                                     make_option_desc(opt), column_width_);
        else
            CLI::detail::format_help(out, opt->get_name(false, true) + " " + opt->get_type_name(),
                                     "the same as " + positional, column_width_);
        return out.str();
    }
};

// The file --trace names; empty when not given.
std::string& TraceFile() {
    static std::string file;
    return file;
}

// Runs the command with the traces of its protocol objects kept, then
// writes them to the --trace file.
int RunTraced(const CommandRun& run) {
    std::string traces;
    bool anyEntry = false;
    TProtoKuvLibrary::WatchReleases([&traces, &anyEntry](const TProtoSupport* support, TProtoKuv* object) {
        const std::string text = SupportTraceText(support, object);
        if (!text.empty()) anyEntry = true;
        // An object that never talked adds nothing: its text is the header alone.
        if (std::count(text.begin(), text.end(), '\n') > 2) traces += text;
    });
    const int code = run();
    TProtoKuvLibrary::WatchReleases(nullptr);
    if (traces.empty())
        traces = anyEntry ? "KUV protocol trace: nothing was sent\n"
                          : "KUV protocol trace: none (the protocol library has no support entry)\n";
    if (!WriteWholeFileAtomic(TraceFile(), traces)) {
        std::fprintf(stderr, "%s: cannot write the trace %s\n", kToolName, TraceFile().c_str());
        return code == 0 ? kExitUsage : code;
    }
    return code;
}

CLI::Option* AddPathOption(CLI::App& command, const std::string& name, std::string& path,
                           const std::string& description, const std::string& positional) {
    const std::string names = positional.empty() ? name : positional + "," + name;
    return command.add_option(names, path, description)->type_name("FILE");
}

}  // namespace

TCommandRegistration::TCommandRegistration(std::string name, std::string description, Setup setup) {
    Registry()[std::move(name)] = {std::move(description), std::move(setup)};
}

void RunsAs(CLI::App& command, CommandRun run) { Runs()[&command] = std::move(run); }

CLI::Validator WholeNumber(const std::string& what) {
    return CLI::Validator(
        [what](const std::string& word) {
            int n = -1;
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
            return ec == std::errc() && end == word.data() + word.size() && n >= 0 ? std::string()
                                                                                     : word + " is not a " + what;
        },
        "");
}

int PortIndexOf(const std::string& name) {
    if (name.size() < 4 || name.size() > 6) return -1;
    if (!StartsWithNoCase(name, "COM")) return -1;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 256 ? n - 1 : -1;
}

CLI::Option* AddTraceOption(CLI::App& command) {
    return command.add_option("--trace", TraceFile(), "write the protocol trace to FILE as text, one frame a line")
        ->type_name("FILE");
}

CLI::Option* AddPortOption(CLI::App& command, std::string& portName) {
    AddTraceOption(command);
    const CLI::Validator portNameCheck(
        [](const std::string& name) {
            return PortIndexOf(name) >= 0 ? std::string() : name + " is not a port name of COM1 to COM256";
        },
        "");
    return command.add_option("--port", portName, "serial port of the unit, COM1 to COM256")
        ->type_name("COMn")
        ->required()
        ->check(portNameCheck);
}

CLI::Option* AddFileOption(CLI::App& command, std::string& path, const std::string& description,
                           const std::string& positional) {
    return AddPathOption(command, "--file", path, description, positional);
}

CLI::Option* AddOutOption(CLI::App& command, std::string& path, const std::string& description,
                          const std::string& positional) {
    return AddPathOption(command, "--out", path, description, positional);
}

int RunCommandLine(int argc, const char* const* argv) {
    CLI::App tool("The installer's command line for scripted workshop jobs.", kToolName);
    tool.set_version_flag("--version", std::string(kToolName) + " " + KUV_VERSION);
    tool.formatter(std::make_shared<THelpFormatter>());
    tool.require_subcommand(1);
    Runs().clear();
    TraceFile().clear();
    for (const auto& [name, entry] : Registry()) entry.setup(*tool.add_subcommand(name, entry.description));

    try {
        tool.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return tool.exit(error);  // --help or --version, on standard output
        return UsageError(tool, error);
    }
    const auto run = Runs().find(Selected(tool));
    if (run == Runs().end()) return UsageError(tool, CLI::RequiredError("a command is required"));
    return TraceFile().empty() ? run->second() : RunTraced(run->second);
}

}  // namespace kuv::tool
