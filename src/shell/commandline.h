// The program's command-line options that do their work and end the
// program: the help text and setting or removing the service access code.
// Everything they print is Russian, as the user interface is.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QStringList>

namespace kelvora {

// Where the options read and write: a line of the standard input (prompt
// shown first, without echo on a terminal; false at its end), and the
// standard output and error.
struct TCommandLineIo {
    std::function<bool(const char* prompt, std::string& line)> readSecretLine;
    std::function<void(const QString& text)> out;
    std::function<void(const QString& text)> err;
};

// The text of "--help".
QString CommandLineHelpText();

// Runs the options in arguments (the first is the program): the exit code
// when an option did its work or was refused, nothing when the program is
// to start. Options of Qt itself are given with one dash (-platform xcb) and
// are left to it; an unknown option with two dashes is refused with a
// pointer to "--help". The program folder needs the application object.
std::optional<int> RunCommandLine(const QStringList& arguments, const TCommandLineIo& io);

}  // namespace kelvora
