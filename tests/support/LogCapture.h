#pragma once

#include <string>
#include <vector>

// Collects what the code under test writes through Qt's message stream, from any thread,
// for as long as it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> lines() const;
};
