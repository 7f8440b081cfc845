#pragma once

#include <string>
#include <vector>

// Collects what the code under test writes through Qt's message stream, from any thread,
// for as long as it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> lines() const;
};
