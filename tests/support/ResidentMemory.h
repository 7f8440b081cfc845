#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace readerdesk::test {

// This process's resident set in KiB (VmRSS of /proc/self/status), -1 where it cannot be read.
inline long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace readerdesk::test
