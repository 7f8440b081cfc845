/*
 * Builds the command line and environment for child programs, run directly or through an emulator
 * whose words are fixed at compile time. The two belong together: under emulation LD_PRELOAD
 * leaves the environment and travels as an -E argument instead, so a caller that spawns by itself
 * needs both.
 */
#include "Emulation.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace readerdesk::test {

namespace {

// The emulator's words, separated by '|'; empty for a native suite.
std::vector<std::string> emulator() {
    // Empty pieces are dropped: "a||b|" gives "a" and "b". The min turns npos into the end of the
    // text, so the last word needs no separator after it.
    std::vector<std::string> words;
    const std::string_view all = READERDESK_TEST_EMULATOR;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = std::min(all.find('|', start), all.size());
        if (end > start)
            words.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Inside single quotes the shell expands nothing. A quote in the word closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string &word) {
    std::string q = "'";
    for (const char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

const char *preload() {
    const char *p = std::getenv("LD_PRELOAD");
    return p != nullptr && *p != '\0' ? p : nullptr;
}

} // namespace

bool emulated() {
    return !emulator().empty();
}

std::vector<std::string> programArgv(const std::string &program) {
    std::vector<std::string> argv = emulator();
    if (!argv.empty() && preload() != nullptr) {
        argv.emplace_back("-E");
        argv.emplace_back(std::string("LD_PRELOAD=") + preload());
    }
    argv.push_back(program);
    return argv;
}

std::string programCommand(const std::string &program) {
    std::string command;
    for (const std::string &word : programArgv(program))
        command += (command.empty() ? "" : " ") + quoted(word);
    return command;
}

std::vector<std::string> programEnvironment() {
    const bool emulated = !emulator().empty();
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        // The 11 characters include the '=', so a variable whose name merely starts with
        // LD_PRELOAD is kept.
        if (emulated && std::strncmp(*e, "LD_PRELOAD=", 11) == 0)
            continue;
        env.emplace_back(*e);
    }
    return env;
}

int spawnProgram(const std::string &program, const std::vector<std::string> &args, int outputFd) {
    std::vector<std::string> words = programArgv(program);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars = programEnvironment();
    std::vector<char *> envp;
    for (std::string &v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

double timeFactor() {
    const char *f = std::getenv("READERDESK_TEST_TIME_FACTOR");
    const double factor = f != nullptr ? std::atof(f) : 1.0;
    // Text that is no number reads as 0 and so gives 1, as does "0.5"; "8" gives 8.
    return factor > 1.0 ? factor : 1.0;
}

} // namespace readerdesk::test
