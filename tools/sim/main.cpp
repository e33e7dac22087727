// toneferry-sim: a stand-in for the Axe-Fx II on virtual MIDI ports, for tests and for trying
// the program without a device. See --help.
#include <csignal>
#include <iostream>

#include "SimOptions.h"
#include "Simulator.h"

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    switch (ParseSimOptions(argc, argv, options, error)) {
        case SimCommand::Help:
            std::cout << SimUsage(argv[0]);
            return 0;
        case SimCommand::Version:
            std::cout << SimVersion();
            return 0;
        case SimCommand::Error:
            std::cerr << argv[0] << ": " << error << "\n" << SimUsage(argv[0]);
            return 2;
        case SimCommand::Run:
            break;
    }

    // Block the stop signals before any thread starts (RtMidi's and libjack's included), so
    // they all inherit the mask and only the sigwait below ever sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Simulator simulator(options);
    if (!simulator.Open(error)) {
        std::cerr << argv[0] << ": " << error << '\n';
        return 1;
    }
    if (options.printReady)
        std::cout << "ready" << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.Stop();
    return 0;
}
