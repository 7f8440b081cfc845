// Shared pieces of the QRV_CARDLIB tests: the virtual reader on port 1001, sample cards,
// the getter table and small file helpers.
#pragma once

#include "CallLog.h"
#include "CardTextBlock.h"
#include "Files.h"
#include "QRV_CARDLIB.h"
#include "VirtualReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace cardlib_test {

constexpr int kPort = VREADER_DEFAULT_PORT;

struct Getter {
    const char *name;
    bool (*get)(char *buffer, int capacity);
    int width;
};

// Every field getter with the width of its slot.
inline const Getter kGetters[] = {
    {"QRV_GetName", QRV_GetName, 24},
    {"QRV_GetNation", QRV_GetNation, 24},
    {"QRV_GetSex", QRV_GetSex, 12},
    {"QRV_GetBirth", QRV_GetBirth, 24},
    {"QRV_GetAddress", QRV_GetAddress, 128},
    {"QRV_GetId", QRV_GetId, 24},
    {"QRV_GetIssue", QRV_GetIssue, 128},
    {"QRV_GetStartDate", QRV_GetStartDate, 24},
    {"QRV_GetEndDate", QRV_GetEndDate, 24},
    {"QRV_GetPassnumber", QRV_GetPassnumber, 18},
    {"QRV_GetVisanumber", QRV_GetVisanumber, 4},
    {"QRV_GetEnglishName", QRV_GetEnglishName, 120},
    {"QRV_GetPermantrResidencePermit", QRV_GetPermantrResidencePermit, 30},
    {"QRV_GetNationlity", QRV_GetNationlity, 6},
    {"QRV_GetChineseName", QRV_GetChineseName, 24},
    {"QRV_GetCertificatesVersion", QRV_GetCertificatesVersion, 4},
    {"QRV_GetAcceptanceAuthority", QRV_GetAcceptanceAuthority, 8},
};

inline const Getter &getter(bool (*get)(char *, int)) {
    for (const Getter &g : kGetters)
        if (g.get == get)
            return g;
    throw std::logic_error("unknown getter");
}

// The raw slot of a getter, all `width` bytes; "<refused>" when the getter says false.
inline std::string slot(bool (*get)(char *, int)) {
    const int width = getter(get).width;
    std::string buffer(static_cast<size_t>(width), '\x7F');
    if (!get(buffer.data(), width))
        return "<refused>";
    return buffer;
}

// What a slot holds for `text`: the bytes and a terminating zero, cut at the width, then
// zero-padded to it.
inline std::string slotOf(const std::string &text, int width) {
    std::string s = text;
    s += '\0';
    s.resize(static_cast<size_t>(width), '\0');
    return s;
}

inline std::string slotOf(const std::string &text, bool (*get)(char *, int)) {
    return slotOf(text, getter(get).width);
}

// `text` followed by blanks up to `units` code units, as a card pads its fields.
inline std::string padded(const std::string &text, int units) {
    const int used = static_cast<int>(vreader::CardTextBlock::utf16(text).size());
    return text + std::string(static_cast<size_t>(units > used ? units - used : 0), ' ');
}

inline vreader::ResidentCardText sampleResident() {
    vreader::ResidentCardText c;
    c.name = "张三丰";
    c.sex = "1";
    c.nation = "01";
    c.birth = "19800101";
    c.address = "北京市东城区景山前街4号";
    c.id = "11010119800101123X";
    c.issue = "北京市公安局东城分局";
    c.startDate = "20200101";
    c.endDate = "20400101";
    c.passnumber = "";
    c.visanumber = "";
    return c;
}

inline vreader::ForeignerCardText sampleForeigner() {
    vreader::ForeignerCardText c;
    c.englishName = "\xC3\x89LODIE\xC2\xB7MARTIN"; // ÉLODIE·MARTIN
    c.sex = "2";
    c.permitNumber = "FRA110079041527";
    c.nationality = "FRA";
    c.chineseName = "马丁";
    c.startDate = "20230301";
    c.endDate = "20330301";
    c.birth = "19900512";
    c.certificatesVersion = "02";
    c.acceptanceAuthority = "1100";
    return c;
}

inline bool exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

inline void touch(const char *path, const std::string &content = "stale") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

using readerdesk::test::readFile;

inline std::string callLog() {
    return readerdesk::test::readerCallLog();
}

class CardLibTest : public ::testing::Test {
protected:
    void SetUp() override { vreader_reset(); }

    static void place(const vreader::CardTextBlock &text, const unsigned char *fp = nullptr,
                      int fpLength = 0) {
        static const std::array<unsigned char, VREADER_PHOTO_SIZE> photo{};
        ASSERT_EQ(vreader_place_card(text.data(), photo.data(), fp, fpLength), 0);
    }

    // Places the card and reads it on the open port.
    static int read(const vreader::CardTextBlock &text, const unsigned char *fp = nullptr,
                    int fpLength = 0) {
        place(text, fp, fpLength);
        return QRV_ReadIDCard(kPort);
    }
};

} // namespace cardlib_test
