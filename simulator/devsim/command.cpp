/*
 * Turns devsim's arguments into a checked description of the line, then builds the devices and
 * runs the line until the caller's wait returns. RunCommand drives it: ParseCommandLine checks
 * syntax, ranges and duplicate addresses without creating a device, and its result is then used to
 * make the devices, add them to the line, link it and start it. Malformed input comes back as
 * nullopt with a message in error, which is printed with the usage text. Kinds are checked last,
 * by MakeDevice, still before the line exists.
 */
#include "devsim/command.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <ostream>
#include <set>

#include "devicerows/devicerows.h"
#include "devsim/profiles.h"

namespace kelvora::devsim {

namespace {

// Takes the text only when from_chars consumes all of it: "12" gives 12, while "", "12x", "+5" and
// a number too large for T give nothing.
template <typename T>
std::optional<T> ParseDecimal(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// Splits at the first '@', so in "a@1@2" the address part is "1@2" and fails to parse.
std::optional<DeviceSpec> ParseDeviceSpec(const std::string& text) {
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0) return std::nullopt;
    const auto address = ParseDecimal<unsigned>(text.substr(at + 1));
    // Checked while still unsigned: narrowed first, 300 would become 44 and pass.
    if (!address || *address < 1 || *address > 247) return std::nullopt;
    return DeviceSpec{text.substr(0, at), uint8_t(*address)};
}

std::string Usage() {
    std::string kinds;
    for (const auto& name : ProfileNames()) kinds += (kinds.empty() ? "" : ", ") + name;
    return "usage: devsim --link PATH [--turnaround-us N] [--rows] KIND@ADDR...\n"
           "  --rows: every device of the program at its default address\n"
           "  KIND: " + kinds + "; ADDR: 1..247\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine line;
    std::set<uint8_t> addresses;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--link" || arg == "--turnaround-us") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // Advancing i here keeps the value from being read as an argument of its own.
            const std::string& value = args[++i];
            if (arg == "--link") {
                if (value.empty()) {
                    error = "--link needs a path";
                    return std::nullopt;
                }
                line.linkPath = value;
            } else {
                const auto us = ParseDecimal<uint32_t>(value);
                // Zero is accepted; the upper limit equals 10 seconds.
                if (!us || *us > 10'000'000) {
                    error = "bad --turnaround-us value: " + value;
                    return std::nullopt;
                }
                line.turnaround = std::chrono::microseconds(*us);
            }
        } else if (arg == "--rows") {
            line.rows = true;
        } else if (arg.rfind("--", 0) == 0) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            error = "unknown option: " + arg;
            return std::nullopt;
        } else {
            const auto spec = ParseDeviceSpec(arg);
            if (!spec) {
                error = "bad device (KIND@ADDR, ADDR 1..247): " + arg;
                return std::nullopt;
            }
            // Holds only addresses given as KIND@ADDR. The rows' addresses stay out of it, because
            // a given device may take a row's place.
            if (!addresses.insert(spec->address).second) {
                error = "address used twice: " + std::to_string(spec->address);
                return std::nullopt;
            }
            line.devices.push_back(*spec);
        }
    }
    if (line.linkPath.empty()) {
        error = "--link PATH is required";
        return std::nullopt;
    }
    if (line.rows) {
        // Every row's twin at its default address, a device given at that
        // address in its place; then the devices at other addresses.
        std::vector<DeviceSpec> given = std::move(line.devices);
        // A moved-from vector has no specified content, so it is emptied before it is filled
        // again.
        line.devices.clear();
        for (const TDeviceRow& row : DeviceRows()) {
            const DeviceSpec own{row.twin, uint8_t(row.profile.defaultAddress)};
            const auto it = std::find_if(given.begin(), given.end(),
                                         [&](const DeviceSpec& d) { return d.address == own.address; });
            if (it == given.end()) {
                line.devices.push_back(own);
            } else {
                line.devices.push_back(*it);
                // Taken out so that the insert after the loop does not add it twice. With rows at
                // 1, 2 and 3 and X@2 Y@9 given, the order is row 1, X@2, row 3, Y@9.
                given.erase(it);
            }
        }
        line.devices.insert(line.devices.end(), given.begin(), given.end());
    }
    if (line.devices.empty()) {
        error = "no devices given";
        return std::nullopt;
    }
    return line;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::function<void(PtyLine&)>& waitForStop) {
    std::string error;
    const auto command = ParseCommandLine(args, error);
    if (!command) {
        err << "devsim: " << error << "\n" << Usage();
        return kExitUsage;
    }
    std::vector<std::shared_ptr<SimDevice>> devices;
    for (const auto& spec : command->devices) {
        auto device = MakeDevice(spec.kind, spec.address);
        if (!device) {
            err << "devsim: unknown device kind: " << spec.kind << "\n" << Usage();
            return kExitUsage;
        }
        // Tests whether the option was given, not its value, so --turnaround-us 0 is applied too.
        if (command->turnaround) device->SetTurnaround(*command->turnaround);
        devices.push_back(std::move(device));
    }
    try {
        // Lives inside the try block, so an exception destroys the line before the handler prints.
        PtyLine line;
        for (auto& device : devices) line.AddDevice(device);
        line.Link(command->linkPath);
        line.Start();
        // endl flushes, so a reader on a pipe gets the path while the command is still waiting.
        out << "devsim: " << command->linkPath << " -> " << line.Path() << std::endl;
        // Calling an empty std::function would throw; without one the line stops at once.
        if (waitForStop) waitForStop(line);
        line.Stop();
    } catch (const std::exception& e) {
        err << "devsim: " << e.what() << std::endl;
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace kelvora::devsim
