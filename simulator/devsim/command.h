// The devsim command:
//   devsim --link PATH [--turnaround-us N] [--rows] KIND@ADDR...
// creates the simulated line with a device of each kind at each address
// (with --rows first every device row's simulated twin at the row's default
// address, in slot order, where no KIND@ADDR takes that address), links
// PATH to its slave side, prints "devsim: PATH -> /dev/pts/N" and runs
// until it is told to stop; then the link is removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "devsim/ptyline.h"

namespace kelvora::devsim {

struct DeviceSpec {
    std::string kind;
    uint8_t address = 0;

    bool operator==(const DeviceSpec&) const = default;
};

struct CommandLine {
    std::string linkPath;
    std::optional<std::chrono::microseconds> turnaround;
    bool rows = false;                  // --rows: the devices hold the rows' twins
    std::vector<DeviceSpec> devices;
};

// Exit codes of the command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // the line or the link could not be made
constexpr int kExitUsage = 2;     // malformed command line, unknown kind

// KIND@ADDR with a decimal address 1..247.
std::optional<DeviceSpec> ParseDeviceSpec(const std::string& text);
// Arguments without the program name. nullopt with error set when malformed.
// Kinds are not looked up here.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);
std::string Usage();

// Runs the command (arguments without the program name). waitForStop is
// called once the line runs and the link exists; the command ends when it
// returns. Returns the exit code.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::function<void(PtyLine&)>& waitForStop);

}  // namespace kelvora::devsim
