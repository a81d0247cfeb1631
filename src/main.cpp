// Kelvora: the splash, the start-up and the event loop; "kelvora --help"
// lists the command-line options (shell/commandline.h).
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include "platform/localzone.h"
#include "shell/commandline.h"
#include "shell/mainwindow.h"
#include "shell/splash.h"
#include "shell/startup.h"

namespace {

// One line of the standard input; without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string& line) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= tcflag_t(~ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    kelvora::PinLocalTimeZone();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0 && std::strcmp(argv[i], "-h") != 0) continue;
        // The program folder is the executable's: it needs the application object.
        QCoreApplication core(argc, argv);
        kelvora::TCommandLineIo io;
        io.readSecretLine = ReadSecretLine;
        io.out = [](const QString& text) { std::fputs(text.toLocal8Bit().constData(), stdout); };
        io.err = [](const QString& text) { std::fputs(text.toLocal8Bit().constData(), stderr); };
        if (const std::optional<int> code = kelvora::RunCommandLine(QCoreApplication::arguments(), io)) return *code;
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvalt Monitor"));
    QApplication::setOrganizationName(QStringLiteral("Norvalt"));
    kelvora::ApplyEmeraldLightSlate(app);
    kelvora::LoadQtRussian(app);

    try {
        // The splash stays for its 4000 ms; it lives, hidden, to the end.
        kelvora::TMakerContacts contacts;
        kelvora::TFormScreen splash(contacts);
        std::unique_ptr<kelvora::TKelvora> kelvora = kelvora::StartUpBehindSplash(splash);
        kelvora->onClosed = [] { QApplication::quit(); };
        app.exec();
        kelvora.reset();
        return 0;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Norvalt Monitor"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Norvalt Monitor"), QString());
    }
    return 0;
}
