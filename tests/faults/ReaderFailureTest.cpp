// The reader failing in the middle of a polling session: every pass reports the failure,
// the loop keeps polling, the last card's snapshot stays, and once the fault clears the
// next card is read. An unplugged reader is told apart from a missing card: while it is
// away every pass tries its port again (which fails: the read says not initialised), and
// plugged in again it is read from.
#include "TryWait.h"
#include "shell/CShowInformation.h"

#include <CardTextBlock.h>
#include <VirtualReader.h>

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// How long these tests wait for a report.
constexpr std::chrono::milliseconds kWait{10000};

void place(const char *name) {
    vreader::ResidentCardText card;
    card.name = name;
    static const unsigned char photo[VREADER_PHOTO_SIZE] = {};
    ASSERT_EQ(vreader_place_card(makeCardText(card).data(), photo, nullptr, 0), 0);
}

struct MidSessionFault {
    const char *name;
    std::vector<std::pair<const char *, int>> forced; // entry and the result it gives
    bool unplug;
    int status; // what every pass reports while the fault lasts
};

void PrintTo(const MidSessionFault &fault, std::ostream *os) {
    *os << fault.name;
}

class ReaderFailure : public ::testing::TestWithParam<MidSessionFault> {
protected:
    void SetUp() override {
        vreader_reset();
        // Each card is taken as the window takes one without fingerprints.
        QObject::connect(&poller, &CShowInformation::ReadSignal, &receiver, [this](int status) {
            statuses.push_back(status);
            if (status >= QRV_TYPE_RESIDENT_ID && status <= QRV_TYPE_FOREIGNER) {
                poller.PauseRead();
                poller.ResumeRead();
            }
        });
    }
    void TearDown() override {
        poller.StopRead();
        poller.wait();
    }
    // The status of the last report received; INT_MIN before the first.
    int lastStatus() const { return statuses.empty() ? INT_MIN : statuses.back(); }

    CShowInformation poller;
    QObject receiver;
    std::vector<int> statuses;
};

TEST_P(ReaderFailure, EveryPassReportsItAndPollingGoesOn) {
    const MidSessionFault &fault = GetParam();
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    poller.StartRead();
    place("张三");
    RD_TRY_EQ_WITHIN(lastStatus(), QRV_TYPE_RESIDENT_ID, kWait);
    const IdCardFields card = poller.idCard();

    for (const auto &[entry, result] : fault.forced)
        vreader_force_result(entry, result);
    if (fault.unplug)
        vreader_set_port(0);
    RD_TRY_EQ_WITHIN(lastStatus(), fault.status, kWait);
    const size_t first = statuses.size();
    RD_TRY_GE_WITHIN(statuses.size(), first + 4, kWait);
    for (size_t i = first; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], fault.status) << "pass " << i;
    EXPECT_EQ(poller.ReaderNotAnswering(), fault.unplug);
    const IdCardFields after = poller.idCard();
    EXPECT_EQ(std::memcmp(&card, &after, sizeof card), 0) << "the last card stays";
    EXPECT_TRUE(poller.isRunning());

    for (const auto &forced : fault.forced)
        vreader_clear_forced(forced.first);
    if (fault.unplug)
        vreader_set_port(VREADER_DEFAULT_PORT);
    place("李四");
    RD_TRY_EQ_WITHIN(lastStatus(), QRV_TYPE_RESIDENT_ID, kWait);
    EXPECT_EQ(fieldText(poller.idCard().name).trimmed(), QStringLiteral("李四"));
    EXPECT_FALSE(poller.ReaderNotAnswering());
}

INSTANTIATE_TEST_SUITE_P(
    MidSession, ReaderFailure,
    ::testing::Values(
        MidSessionFault{"CardGone", {{"SDT_StartFindIDCard", 128}}, false, QRV_READ_NO_CARD},
        MidSessionFault{"NotSelected",
                        {{"SDT_StartFindIDCard", 159}, {"SDT_SelectIDCard", 129}},
                        false,
                        QRV_READ_NOT_SELECTED},
        MidSessionFault{
            "NotRead",
            {{"SDT_StartFindIDCard", 159}, {"SDT_SelectIDCard", 144}, {"SDT_ReadBaseFPMsg", 65}},
            false,
            QRV_READ_NOT_READ},
        MidSessionFault{"Unplugged", {}, true, QRV_READ_NOT_INITIALISED}),
    [](const ::testing::TestParamInfo<MidSessionFault> &info) { return info.param.name; });

} // namespace
