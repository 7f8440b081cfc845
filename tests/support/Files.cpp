/*
 * Reads files in binary mode, so that no byte is translated; an unreadable file and an empty one
 * give the same empty result.
 */
#include "Files.h"

#include <fstream>
#include <iterator>

namespace readerdesk::test {

std::string readTextFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> readFile(const std::string &path) {
    const std::string bytes = readTextFile(path);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

} // namespace readerdesk::test
