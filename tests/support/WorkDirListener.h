#pragma once

#include <gtest/gtest.h>

#include <string>

namespace readerdesk::test {

// Gives every test case a fresh, empty working directory and removes it afterwards.
// The system writes zp.bmp, fp.dat and Log/ into the working directory, so no test
// may see what another one left there.
class WorkDirListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &info) override;
    void OnTestEnd(const ::testing::TestInfo &info) override;

private:
    std::string m_previous;
    std::string m_dir;
};

// The working directory of the running test case.
std::string workDir();

} // namespace readerdesk::test
