// vmodule: a simulated card security module on a pseudo-terminal, for the demo and manual
// tests of our driver. Cards come from `vdev card place/lift` (the state directory) or
// --card; SIGUSR1 unplugs the module, SIGUSR2 plugs it back in.
#include "SimModule.h"

#include "StateDir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: vmodule [--link PATH] [--ports-file FILE] [--card ID|FILE]\n"
        "               [--fault NAME[:COUNT]]... [--sw3 HEX[:COUNT]] [--no-state-dir]\n"
        "  --link PATH        the serial path the driver opens (a symbolic link to the\n"
        "                     pty), default ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-module-<uid>\n"
        "  --ports-file FILE  also write a ports file naming it as port 1001\n"
        "  --card ID|FILE     a card on the module from the start (deck id or card file)\n"
        "  --fault NAME       every answer (or the next COUNT) gets the fault; names:\n"
        "                     %s\n"
        "  --sw3 HEX          every answer (or the next COUNT) carries this status\n"
        "Cards: vdev card place <id> / vdev card lift (state directory as for vdev).\n"
        "Signals: USR1 unplugs the module, USR2 plugs it back in; INT or TERM ends.\n",
        moduledriver::sim::faultNames());
}

std::string defaultLink() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && *runtime ? runtime : "/tmp";
    return dir + "/readerdesk-module-" + std::to_string(::getuid());
}

bool splitCount(const std::string &arg, std::string &name, int &count) {
    const std::size_t colon = arg.find(':');
    name = arg.substr(0, colon);
    count = -1;
    if (colon == std::string::npos)
        return true;
    char *end = nullptr;
    const long n = std::strtol(arg.c_str() + colon + 1, &end, 10);
    if (*end || n < 1 || n > 1000000)
        return false;
    count = static_cast<int>(n);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string link = defaultLink(), portsFile, card;
    bool stateDir = true;
    struct Injected {
        Fault fault;
        int count;
        unsigned sw3;
    };
    std::vector<Injected> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--link" && hasValue) {
            link = argv[++i];
        } else if (a == "--ports-file" && hasValue) {
            portsFile = argv[++i];
        } else if (a == "--card" && hasValue) {
            card = argv[++i];
        } else if (a == "--no-state-dir") {
            stateDir = false;
        } else if ((a == "--fault" || a == "--sw3") && hasValue) {
            std::string name;
            int count = -1;
            Fault fault = Fault::Sw3;
            unsigned sw3 = 0;
            if (!splitCount(argv[++i], name, count)) {
                usage();
                return 2;
            }
            if (a == "--fault" && !moduledriver::sim::faultByName(name, fault)) {
                std::fprintf(stderr, "vmodule: unknown fault \"%s\"\n", name.c_str());
                usage();
                return 2;
            }
            if (a == "--sw3") {
                char *end = nullptr;
                sw3 = static_cast<unsigned>(std::strtoul(name.c_str(), &end, 16));
                if (name.empty() || *end || sw3 > 0xFF) {
                    usage();
                    return 2;
                }
            }
            faults.push_back({fault, count, sw3});
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }

    // Signals are taken by sigwait below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SimModule module(link);
    std::string error;
    if (!module.start(error)) {
        std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        return 1;
    }
    for (const Injected &f : faults)
        module.addFault(f.fault, 0, -1, f.count, static_cast<std::uint8_t>(f.sw3));
    if (!card.empty()) {
        std::string path = card;
        if (card.find('/') == std::string::npos && card.find(".card") == std::string::npos) {
            const char *deck = std::getenv("READERDESK_DECK_DIR");
            path = std::string(deck && *deck ? deck : VMODULE_DECK_DIR) + "/" + card + ".card";
        }
        if (!module.placeCardFile(path, error)) {
            std::fprintf(stderr, "vmodule: %s\n", error.c_str());
            return 1;
        }
    }
    if (stateDir) {
        const std::string dir = statedir::fromEnvironment();
        if (!dir.empty()) {
            module.watchStateDirectory(dir);
            std::printf("vmodule: cards from vdev through %s\n", dir.c_str());
        }
    }
    if (!portsFile.empty()) {
        std::ofstream out(portsFile, std::ios::trunc);
        out << "# written by vmodule: the simulated module\n1001 " << link << "\n";
        if (!out.flush()) {
            std::fprintf(stderr, "vmodule: cannot write %s\n", portsFile.c_str());
            return 1;
        }
    }
    std::printf("vmodule: module answering on %s\n", link.c_str());
    std::fflush(stdout);

    for (;;) {
        int s = 0;
        if (sigwait(&signals, &s) != 0)
            continue;
        if (s == SIGUSR1) {
            module.unplug();
            std::printf("vmodule: unplugged\n");
        } else if (s == SIGUSR2) {
            if (module.replug(error))
                std::printf("vmodule: plugged back in\n");
            else
                std::fprintf(stderr, "vmodule: %s\n", error.c_str());
        } else {
            break;
        }
        std::fflush(stdout);
    }
    module.stop();
    return 0;
}
