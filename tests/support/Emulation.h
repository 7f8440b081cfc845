#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace readerdesk::test {

// Our programs (vdev, cardmaker, readerdesk-reader, the station, a test program itself)
// started as children of a test. In a cross-built suite they are programs of another
// architecture, which this machine runs only as arguments of the emulator that CTest starts
// the tests with: no binfmt registration is assumed (nor made, it would be the whole
// machine's). This is the one place of the C++ tests that knows it.

// True in a cross-built suite, whose programs run under the emulator.
bool emulated();

// The words that start `program`: the emulator's first, when the suite is emulated.
std::vector<std::string> programArgv(const std::string &program);

// The same as the start of a shell command line, every word quoted.
std::string programCommand(const std::string &program);

// The environment for a child started with programArgv(): this process's own. Under the
// emulator a preload (umockdev's) is handed to the emulated program only: the emulator
// itself is a program of this machine, which cannot load a library of the other
// architecture.
std::vector<std::string> programEnvironment();

// Starts `program` with `args` (stdout and stderr of the child into `outputFd` when it is
// not negative) and returns its pid, or -1.
int spawnProgram(const std::string &program, const std::vector<std::string> &args,
                 int outputFd = -1);

// How many times longer than natively a wait of a test may take: READERDESK_TEST_TIME_FACTOR
// (at least 1; set for emulated suites, where every instruction is translated).
double timeFactor();

template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> d) {
    return std::chrono::milliseconds(static_cast<long long>(
        std::chrono::duration<double, std::milli>(d).count() * timeFactor()));
}

} // namespace readerdesk::test
