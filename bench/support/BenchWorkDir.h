// A fresh temporary working directory for one benchmark run: the station writes zp.bmp,
// fp.dat and Log/ into its working directory. Removed with its content at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

class WorkDir {
public:
    WorkDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "readerdesk-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
            std::perror("readerdesk bench: working directory");
            std::exit(1);
        }
        m_path = pattern;
        // A private, empty state directory for the virtual devices: cards that a vdev
        // session elsewhere on the machine places must not reach the benchmark.
        ::setenv("READERDESK_VDEV_DIR", (m_path + "/vdev").c_str(), 1);
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace bench
