/*
 * Moves a starting test into a new temporary directory, which workDir() reports, and afterwards
 * returns to the previous directory before deleting the tree.
 */
#include "WorkDirListener.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace readerdesk::test {

namespace {
std::string g_current;
}

std::string workDir() {
    return g_current;
}

void WorkDirListener::OnTestStart(const ::testing::TestInfo &) {
    m_previous = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "readerdesk-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a working directory";
        return;
    }
    m_dir = pattern;
    fs::current_path(m_dir);
    g_current = m_dir;
}

void WorkDirListener::OnTestEnd(const ::testing::TestInfo &) {
    // Still empty if mkdtemp failed: no directory was entered, so nothing needs undoing.
    if (m_dir.empty())
        return;
    std::error_code ec;
    fs::current_path(m_previous, ec);
    // A test may have made parts of its directory read-only; give them back first.
    for (auto it = fs::recursive_directory_iterator(m_dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator yields only entries inside m_dir, not m_dir itself.
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
    m_dir.clear();
    g_current.clear();
}

} // namespace readerdesk::test
