// Stands in the bench launcher's program directory as "ReaderDesk": puts the start-up probe
// into the environment of the real program (READERDESK_PROBE_PRELOAD) and becomes it, so
// that the launcher's own commands run without the probe. One exec, well under a
// millisecond, on top of the launcher.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int, char **argv) {
    const char *probe = std::getenv("READERDESK_PROBE_PRELOAD");
    if (probe != nullptr)
        setenv("LD_PRELOAD", probe, 1);
    argv[0] = const_cast<char *>(READERDESK_PROGRAM);
    execv(READERDESK_PROGRAM, argv);
    std::perror("readerdesk-bench-exec: " READERDESK_PROGRAM);
    return 127;
}
