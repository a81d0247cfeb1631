// Kelvora: the splash, the start-up and the event loop.
//
//   kelvora                      starts the program
//   kelvora --set-service-code   sets the service access code (read twice
//                                from the standard input, without echo on a
//                                terminal) and ends
//   kelvora --clear-service-code removes it: the service mode cannot be entered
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

#include "shell/mainwindow.h"
#include "shell/splash.h"
#include "shell/servicecode.h"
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

int SetServiceCodeCommand() {
    std::string first, second;
    if (!ReadSecretLine("Service access code: ", first) || !ReadSecretLine("Repeat the code: ", second)) {
        std::fprintf(stderr, "No code was given.\n");
        return 1;
    }
    if (first != second) {
        std::fprintf(stderr, "The two entries differ; nothing was changed.\n");
        return 1;
    }
    QString error;
    if (!kelvora::SetServiceCode(QString::fromStdString(first), &error)) {
        std::fprintf(stderr, "The code was not stored: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "The service access code is stored in %s\n",
                 kelvora::ServiceKeyPath().toLocal8Bit().constData());
    return 0;
}

int ClearServiceCodeCommand() {
    if (!kelvora::ClearServiceCode()) {
        std::fprintf(stderr, "The code could not be removed.\n");
        return 1;
    }
    std::fprintf(stderr, "The service access code is removed.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const bool set = std::strcmp(argv[i], "--set-service-code") == 0;
        const bool clear = std::strcmp(argv[i], "--clear-service-code") == 0;
        if (set || clear) {
            // The program folder is the executable's: it needs the application object.
            QCoreApplication core(argc, argv);
            return set ? SetServiceCodeCommand() : ClearServiceCodeCommand();
        }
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
        splash.show();
        splash.repaint();
        while (splash.SplashRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        splash.hide();

        std::unique_ptr<kelvora::TKelvora> kelvora = kelvora::StartUp();
        kelvora->onClosed = [] { QApplication::quit(); };
        kelvora->FormGeneral->show();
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
