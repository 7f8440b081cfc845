#pragma once

#include <string>
#include <vector>

namespace readerdesk::test {

// The whole of a file's bytes; empty when it cannot be read.
std::vector<unsigned char> readFile(const std::string &path);

// The same as text (a state file, a log).
std::string readTextFile(const std::string &path);

} // namespace readerdesk::test
