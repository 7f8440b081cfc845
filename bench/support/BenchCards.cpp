#include "BenchCards.h"

#include <CardTextBlock.h>
#include <VirtualPhotoDecoder.h>
#include <VirtualReader.h>

#include <algorithm>
#include <stdexcept>

namespace bench {

namespace {

std::array<unsigned char, 1024> photoBlock(int variant) {
    std::vector<unsigned char> rgb(VPHOTO_RGB_SIZE);
    vphoto_draw_portrait(rgb.data(), variant);
    std::array<unsigned char, 1024> block{};
    if (vphoto_encode_rgb(rgb.data(), block.data(), nullptr) != VPHOTO_OK)
        throw std::runtime_error("photo does not encode");
    return block;
}

// Two enrolled templates in the layout the algorithm stand-in writes; their signature
// is left empty, the benchmarks script the match scores.
std::vector<unsigned char> fingerprintBlock() {
    std::vector<unsigned char> block(1024, 0);
    for (int t = 0; t < 2; ++t) {
        unsigned char *p = block.data() + 512 * t;
        p[0] = 'V';
        p[1] = 'F';
        p[2] = 1;
        p[3] = 80;
        p[4] = 1;
        p[5] = static_cast<unsigned char>(t == 0 ? kFirstFingerCode : kSecondFingerCode);
    }
    return block;
}

template <typename Block>
std::array<unsigned char, 256> bytes(const Block &block) {
    std::array<unsigned char, 256> out{};
    std::copy(block.bytes().begin(), block.bytes().end(), out.begin());
    return out;
}

} // namespace

std::vector<BenchCard> makeBenchCards(bool withFingerprints) {
    vreader::ResidentCardText resident;
    resident.name = "张三丰";
    resident.sex = "1";
    resident.nation = "01";
    resident.birth = "19800101";
    resident.address = "北京市东城区景山前街4号故宫博物院西华门内大街1号院";
    resident.id = "11010119800101123X";
    resident.issue = "北京市公安局东城分局";
    resident.startDate = "20200101";
    resident.endDate = "20400101";

    vreader::ResidentCardText permit = resident;
    permit.name = "陈小梅";
    permit.sex = "2";
    permit.nation = "";
    permit.address = "广东省深圳市福田区福华三路国际商会中心";
    permit.id = "810000199205201234";
    permit.issue = "深圳市公安局";
    permit.passnumber = "H12345678";
    permit.visanumber = "03";
    permit.permit = true;

    vreader::ForeignerCardText foreigner;
    foreigner.englishName = "\xC3\x89LODIE\xC2\xB7MARTIN-DUBOIS";
    foreigner.sex = "2";
    foreigner.permitNumber = "FRA110079041527";
    foreigner.nationality = "FRA";
    foreigner.chineseName = "马丁";
    foreigner.startDate = "20230301";
    foreigner.endDate = "20330301";
    foreigner.birth = "19900512";
    foreigner.certificatesVersion = "02";
    foreigner.acceptanceAuthority = "1100";

    std::vector<BenchCard> cards(3);
    cards[0].type = 0;
    cards[0].text = bytes(vreader::makeCardText(resident));
    cards[1].type = 1;
    cards[1].text = bytes(vreader::makeCardText(permit));
    cards[2].type = 2;
    cards[2].text = bytes(vreader::makeCardText(foreigner));
    for (int i = 0; i < 3; ++i)
        cards[i].photo = photoBlock(i + 1);
    if (withFingerprints) {
        cards[0].fingerprint = fingerprintBlock();
        cards[1].fingerprint = fingerprintBlock();
    }
    return cards;
}

bool placeCard(const BenchCard &card) {
    return vreader_place_card(card.text.data(), card.photo.data(),
                              card.fingerprint.empty() ? nullptr : card.fingerprint.data(),
                              static_cast<int>(card.fingerprint.size())) == 0;
}

} // namespace bench
