#include "SampleCards.h"

#include <CardBuilder.h>
#include <VirtualPhotoDecoder.h>
#include <VirtualReader.h>

#include <gtest/gtest.h>

std::vector<unsigned char> photoBlock(int variant) {
    deck::CardDescription card;
    card.photo.drawn = true;
    card.photo.portrait = variant;
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(deck::buildCardFile(card, bytes, error)) << error.toStdString();
    const auto *photo =
        reinterpret_cast<const unsigned char *>(bytes.constData()) + vreader::CardTextBlock::kSize;
    if (bytes.size() < vreader::CardTextBlock::kSize + VPHOTO_BLOCK_SIZE)
        return std::vector<unsigned char>(VPHOTO_BLOCK_SIZE, 0);
    return std::vector<unsigned char>(photo, photo + VPHOTO_BLOCK_SIZE);
}

void placeCard(const vreader::CardTextBlock &text, const std::vector<unsigned char> &fp) {
    const std::vector<unsigned char> photo = photoBlock(3);
    ASSERT_EQ(vreader_place_card(text.data(), photo.data(), fp.empty() ? nullptr : fp.data(),
                                 static_cast<int>(fp.size())),
              0);
}

vreader::ResidentCardText residentCard(bool permit) {
    vreader::ResidentCardText card;
    // Eight characters: 24 bytes of UTF-8, the name slot's full width, no zero after it.
    card.name = permit ? "陈大文" : "欧阳娜娜娜娜娜娜";
    card.sex = "2";
    card.nation = "01";
    card.birth = "19900101";
    card.address = "北京市东城区景山前街4号";
    card.id = permit ? "810000199001011234" : "110101199001011234";
    card.issue = "北京市公安局东城分局";
    card.startDate = "20200101";
    card.endDate = "20400101";
    card.permit = permit;
    if (permit) {
        card.passnumber = "H12345678";
        card.visanumber = "01";
    }
    return card;
}

vreader::ForeignerCardText foreignerCard(const char *englishName) {
    vreader::ForeignerCardText card;
    card.englishName = englishName;
    card.sex = "1";
    card.permitNumber = "USA310012345678";
    card.nationality = "USA";
    card.chineseName = "史密斯";
    card.startDate = "20230501";
    card.endDate = "20330501";
    card.birth = "19850612";
    card.certificatesVersion = "01";
    card.acceptanceAuthority = "1100";
    return card;
}
