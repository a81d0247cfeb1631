// devsim: the simulated RS-485 device line for running Kelvora without
// hardware. See devsim/command.h for the command line.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "devsim/command.h"

int main(int argc, char** argv) {
    // Blocked before the line thread starts, so that only sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::vector<std::string> args(argv + 1, argv + argc);
    return kelvora::devsim::RunCommand(args, std::cout, std::cerr, [&](kelvora::devsim::PtyLine&) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    });
}
