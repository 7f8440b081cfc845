// card-soak: reads cards through QRV_CARDLIB on the virtual reader, over and over, and
// checks every result against what the card says it holds.
//
//   card-soak [reads] [deck dir]      (default 100000 reads; the deck's *.card files join
//                                      the generated cards when a deck dir is given)
//
// The mix: generated resident cards, permits and foreigner's cards with photos that decode
// or not and fingerprint data of every length, the deck's cards, and failures at each step
// of the read (no card, not selected, not read, reader not initialised, photo decoder
// failing). After every read: the result, QRV_Get, QRV_GetCertificatesType, all seventeen
// getters, zp.bmp and fp.dat. Prints the reads, the time and the resident memory at the
// start, after warm-up and at the end; exits 1 on the first wrong result.
#include "CardTextBlock.h"
#include "PhotoDecode.h"
#include "QRV_CARDLIB.h"
#include "ResidentMemory.h"
#include "VirtualPhotoDecoder.h"
#include "VirtualReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Getter = bool (*)(char *, int);
using vreader::TextField;

// One row per getter. The width is used twice: checkCard passes a buffer of exactly that many
// bytes, and the expected bytes of the slot are built to the same length, so a changed width
// changes both sides of the comparison.
struct GetterSlot {
    const char *name;
    Getter get;
    int width;
};

// In the order of the exported header; the index is the slot's index in Expectation.
const GetterSlot kGetters[] = {
    {"Name", QRV_GetName, 24},
    {"Nation", QRV_GetNation, 24},
    {"Sex", QRV_GetSex, 12},
    {"Birth", QRV_GetBirth, 24},
    {"Address", QRV_GetAddress, 128},
    {"Id", QRV_GetId, 24},
    {"Issue", QRV_GetIssue, 128},
    {"StartDate", QRV_GetStartDate, 24},
    {"EndDate", QRV_GetEndDate, 24},
    {"Passnumber", QRV_GetPassnumber, 18},
    {"Visanumber", QRV_GetVisanumber, 4},
    {"EnglishName", QRV_GetEnglishName, 120},
    {"PermitNumber", QRV_GetPermantrResidencePermit, 30},
    {"Nationality", QRV_GetNationlity, 6},
    {"ChineseName", QRV_GetChineseName, 24},
    {"CertificatesVersion", QRV_GetCertificatesVersion, 4},
    {"AcceptanceAuthority", QRV_GetAcceptanceAuthority, 8},
};
constexpr int kGetterCount = sizeof kGetters / sizeof kGetters[0];
// These index both Card::want and kGetters, so the order must match the table row for row. Name is
// 0 and AcceptanceAuthority is 16. A getter added to the table needs its entry at the same place
// here, or a slot is compared with another getter's bytes.
enum {
    Name,
    Nation,
    Sex,
    Birth,
    Address,
    Id,
    Issue,
    StartDate,
    EndDate,
    Passnumber,
    Visanumber,
    EnglishName,
    PermitNumber,
    Nationality,
    ChineseName,
    CertificatesVersion,
    AcceptanceAuthority
};

// One card with the answers it must produce. text, photo and fp are the blocks laid on the virtual
// reader, fp may be empty, type is the status a successful read must return, and photoDecodes
// decides whether zp.bmp must exist afterwards.
struct Card {
    std::string label;
    Bytes text, photo, fp;
    int type = 0;
    bool photoDecodes = false;
    // The seventeen slots as the getters must give them; empty until learned (deck cards
    // are checked against their first read, and the reads after must not differ).
    std::vector<Bytes> want;
};

// ---- expectations of generated cards -------------------------------------------------

// What a slot holds for `text` written into a field of `field.length / 2` code units and
// padded with spaces: its UTF-8, cut at the slot's width, zero bytes after.
Bytes slotText(const std::string &text, TextField field, int width) {
    std::u16string units = vreader::CardTextBlock::utf16(text);
    // The resize pads a short text with spaces and cuts a long one, both counted in UTF-16 units.
    // A field of 30 bytes has 15 units, so "张三" gets 13 spaces. An empty text gives a field full
    // of spaces, not an empty slot.
    units.resize(static_cast<size_t>(field.length / 2), u' ');
    const QByteArray utf8 =
        QString::fromUtf16(units.data(), static_cast<int>(units.size())).toUtf8();
    Bytes out(utf8.begin(), utf8.end());
    // This cut counts bytes, so it can fall inside a multi-byte character, and a slot filled to
    // its width has no zero at the end. The 15 units of "张三" and its spaces take 6 + 13 = 19
    // bytes, which leaves 5 zero bytes in a slot of 24.
    out.resize(static_cast<size_t>(width), 0);
    return out;
}

// For slots that hold a looked-up word and not a field copied from the card: no spaces are added,
// only zero bytes. "男" in the sex slot is 3 bytes and 9 zeros, and an empty word is 12 zeros.
Bytes slotLiteral(const char *text, int width) {
    Bytes out(text, text + std::strlen(text));
    out.resize(static_cast<size_t>(width), 0);
    return out;
}

// Codes and the words the getter must give. "3" has no word and expects an all-zero slot. The card
// builders look codes up with at(), which throws on a missing key, so a code added to their lists
// needs an entry here too.
const std::map<std::string, const char *> kSexes = {
    {"0", "未知"}, {"1", "男"}, {"2", "女"}, {"9", "未说明"}, {"3", ""}};
// "00", "57" and " 1" stand for codes without a nation name: the read must still succeed, with the
// slot left at zero bytes.
const std::map<std::string, const char *> kNations = {{"01", "汉"}, {"03", "回"}, {"56", "基诺"},
                                                      {"00", ""},   {"57", ""},   {" 1", ""}};

// The builders index this with n % 6, and the next two arrays with % 3 and % 4. Those divisors are
// written out by hand, so they must follow when an entry is added or removed.
const char *const kNames[] = {"张三", "李小龙", "欧阳娜娜", "司马相如文君", "王", "陈大文"};
const char *const kAddresses[] = {"北京市东城区景山前街4号",
                                  "广东省深圳市南山区科技园南区高新南七道18号华润置地大厦E座3801室",
                                  "上海市黄浦区中山东一路1号"};
const char *const kEnglish[] = {"ANDERSSON, KARL", "OKONKWO·CHIDI EMEKA", "MÜLLER JÉRÔME",
                                "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"};

Bytes encodePortrait(int variant) {
    Bytes rgb(VPHOTO_RGB_SIZE), block(VPHOTO_BLOCK_SIZE);
    vphoto_draw_portrait(rgb.data(), variant);
    // Exit status 2 marks a setup that failed, as in main, while 1 is kept for a wrong read
    // result.
    if (vphoto_encode_rgb(rgb.data(), block.data(), nullptr) != VPHOTO_OK) {
        std::fprintf(stderr, "card-soak: portrait %d does not encode\n", variant);
        std::exit(2);
    }
    return block;
}

// Random bytes with two fixed ones in each 512-byte part. The bytes come from the shared
// generator, so the length asked for here also shifts every later random choice of the run.
Bytes fingerprintData(std::mt19937 &rng, int length) {
    Bytes fp(static_cast<size_t>(length));
    for (auto &b : fp)
        b = static_cast<unsigned char>(rng());
    // Bytes 4 and 5 are set only where the first six bytes of a part fit. With 700 bytes both
    // parts qualify and byte 5 becomes 11 and then 16; with a length of 1 or 0 the loop does not
    // run.
    for (int t = 0; t + 6 <= length; t += 512) {
        fp[static_cast<size_t>(t + 4)] = 1;
        fp[static_cast<size_t>(t + 5)] = static_cast<unsigned char>(11 + t / 512 * 5);
    }
    return fp;
}

// Builds a resident card or, with permit set, a permit, together with its expected slots. The text
// block and the expectations come from the same ResidentCardText, so a field changed in c changes
// both. The traits chosen by n are fixed, while sex, nation, address and the fingerprint bytes
// depend on the generator's state.
Card residentCard(std::mt19937 &rng, int n, bool permit, const std::vector<Bytes> &photos) {
    namespace r = vreader::resident;
    vreader::ResidentCardText c;
    c.name = kNames[n % 6];
    c.sex = std::vector<std::string>{"0", "1", "2", "9", "3"}[rng() % 5];
    c.nation = std::vector<std::string>{"01", "03", "56", "00", "57", " 1"}[rng() % 6];
    c.birth = "1990" + std::to_string(1000 + n).substr(1);
    c.address = kAddresses[rng() % 3];
    // Adding 1000 keeps the tail at four digits, so the number is 18 characters long: card 7 gets
    // 110101199001011007.
    c.id = "11010119900101" + std::to_string(1000 + n).substr(0, 4);
    c.issue = "北京市公安局东城分局";
    c.startDate = "20200101";
    // Every fourth card carries a text in place of an end date, which must come back unchanged
    // like any other field.
    c.endDate = n % 4 == 0 ? "长期" : "20400101";
    // On a plain resident card this and the next field are empty, yet their expected slots hold
    // spaces, because slotText pads an empty text to the field's length.
    c.passnumber = permit ? "H" + std::to_string(10000000 + n) : "";
    c.visanumber = permit ? "0" + std::to_string(n % 10) : "";
    c.permit = permit;

    Card card;
    card.label = std::string(permit ? "permit-" : "resident-") + std::to_string(n);
    const vreader::CardTextBlock block = vreader::makeCardText(c);
    card.text.assign(block.bytes().begin(), block.bytes().end());
    card.type = permit ? QRV_TYPE_HMT_PERMIT : QRV_TYPE_RESIDENT_ID;
    // Cards 4, 9, 14 and 19 get a block filled with the byte n in place of an encoded portrait.
    // The fingerprint length below follows the same n % 5, so these cards are also the ones with a
    // single fingerprint byte.
    card.photoDecodes = n % 5 != 4;
    card.photo = card.photoDecodes ? photos[static_cast<size_t>(n) % photos.size()]
                                   : Bytes(VPHOTO_BLOCK_SIZE, static_cast<unsigned char>(n));
    card.fp = fingerprintData(rng, std::vector<int>{0, 512, 1024, 700, 1}[n % 5]);
    // Each slot starts as zero bytes of its full width, and only those this card type has are
    // filled below. The foreigner-only slots therefore expect zeros, which catches text left over
    // from a foreigner's card read before.
    card.want.assign(kGetterCount, {});
    for (int i = 0; i < kGetterCount; ++i)
        card.want[static_cast<size_t>(i)].assign(static_cast<size_t>(kGetters[i].width), 0);
    card.want[Name] = slotText(c.name, r::kName, 24);
    card.want[Sex] = slotLiteral(kSexes.at(c.sex), 12);
    card.want[Nation] = slotLiteral(kNations.at(c.nation), 24);
    card.want[Birth] = slotText(c.birth, r::kBirth, 24);
    card.want[Address] = slotText(c.address, r::kAddress, 128);
    card.want[Id] = slotText(c.id, r::kId, 24);
    card.want[Issue] = slotText(c.issue, r::kIssue, 128);
    card.want[StartDate] = slotText(c.startDate, r::kStartDate, 24);
    card.want[EndDate] = slotText(c.endDate, r::kEndDate, 24);
    card.want[Passnumber] = slotText(c.passnumber, r::kPassnumber, 18);
    card.want[Visanumber] = slotText(c.visanumber, r::kVisanumber, 4);
    return card;
}

// Counterpart of residentCard for the other text layout. Sex is the only field drawn at random;
// the rest follow from n or are constant.
Card foreignerCard(std::mt19937 &rng, int n, const std::vector<Bytes> &photos) {
    namespace f = vreader::foreigner;
    vreader::ForeignerCardText c;
    c.englishName = kEnglish[n % 4];
    c.sex = std::vector<std::string>{"0", "1", "2", "9", "3"}[rng() % 5];
    c.permitNumber = "SWE1100" + std::to_string(79060101 + n);
    c.nationality = n % 2 ? "SWE" : "NGA";
    c.chineseName = kNames[(n + 2) % 6];
    c.startDate = "20210315";
    c.endDate = "20310315";
    c.birth = "19790601";
    c.certificatesVersion = "02";
    c.acceptanceAuthority = "1100";

    Card card;
    card.label = "foreigner-" + std::to_string(n);
    const vreader::CardTextBlock block = vreader::makeCardText(c);
    card.text.assign(block.bytes().begin(), block.bytes().end());
    card.type = QRV_TYPE_FOREIGNER;
    // Cards 2, 5 and 8 have a photo block of zeros that must not decode.
    card.photoDecodes = n % 3 != 2;
    card.photo = card.photoDecodes ? photos[static_cast<size_t>(n) % photos.size()]
                                   : Bytes(VPHOTO_BLOCK_SIZE, 0);
    card.fp = fingerprintData(rng, n % 2 ? 1024 : 0); // read, but never stored for type 2
    // Name, Nation, Address, Id, Issue, Passnumber and Visanumber are never filled for this type
    // and must read as zeros, even right after a resident card.
    card.want.assign(kGetterCount, {});
    for (int i = 0; i < kGetterCount; ++i)
        card.want[static_cast<size_t>(i)].assign(static_cast<size_t>(kGetters[i].width), 0);
    card.want[EnglishName] = slotText(c.englishName, f::kEnglishName, 120);
    card.want[Sex] = slotLiteral(kSexes.at(c.sex), 12);
    card.want[PermitNumber] = slotText(c.permitNumber, f::kPermitNumber, 30);
    card.want[Nationality] = slotText(c.nationality, f::kNationality, 6);
    card.want[ChineseName] = slotText(c.chineseName, f::kChineseName, 24);
    card.want[StartDate] = slotText(c.startDate, f::kStartDate, 24);
    card.want[EndDate] = slotText(c.endDate, f::kEndDate, 24);
    card.want[Birth] = slotText(c.birth, f::kBirth, 24);
    card.want[CertificatesVersion] = slotText(c.certificatesVersion, f::kCertificatesVersion, 4);
    card.want[AcceptanceAuthority] = slotText(c.acceptanceAuthority, f::kAcceptanceAuthority, 8);
    return card;
}

// Expected want of a deck card from its description (the .json beside the .card): each
// field as written on the card, padded with spaces; sex and nation as "expect" gives them.
bool describe(Card &card, const std::string &jsonPath) {
    std::ifstream in(jsonPath, std::ios::binary);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    // A missing or unreadable description ends here as well: the text is then empty, the parsed
    // object has no "type", and the default of -1 fails the range check below, so the caller
    // leaves the card out.
    card.type = d.value("type").toInt(-1);
    if (card.type < QRV_TYPE_RESIDENT_ID || card.type > QRV_TYPE_FOREIGNER)
        return false;
    namespace r = vreader::resident;
    namespace f = vreader::foreigner;
    // Ties a key of the description to its slot and to the field that gives the padding length.
    // Sex and nation are not listed, since the card holds codes for them and the getters give
    // words.
    struct Key {
        const char *key;
        int slot;
        TextField run;
    };
    const std::vector<Key> residentKeys = {{"name", Name, r::kName},
                                           {"birth", Birth, r::kBirth},
                                           {"address", Address, r::kAddress},
                                           {"id", Id, r::kId},
                                           {"issue", Issue, r::kIssue},
                                           {"startDate", StartDate, r::kStartDate},
                                           {"endDate", EndDate, r::kEndDate},
                                           {"passnumber", Passnumber, r::kPassnumber},
                                           {"visanumber", Visanumber, r::kVisanumber}};
    const std::vector<Key> foreignerKeys = {
        {"englishName", EnglishName, f::kEnglishName},
        {"permitNumber", PermitNumber, f::kPermitNumber},
        {"nationality", Nationality, f::kNationality},
        {"chineseName", ChineseName, f::kChineseName},
        {"startDate", StartDate, f::kStartDate},
        {"endDate", EndDate, f::kEndDate},
        {"birth", Birth, f::kBirth},
        {"certificatesVersion", CertificatesVersion, f::kCertificatesVersion},
        {"acceptanceAuthority", AcceptanceAuthority, f::kAcceptanceAuthority}};
    // A key missing from "fields" reads as an empty string and so expects a slot of spaces, while
    // a word missing from "expect" expects a slot of zeros.
    const QJsonObject fields = d.value("fields").toObject();
    const QJsonObject expect = d.value("expect").toObject();
    card.want.assign(kGetterCount, {});
    for (int i = 0; i < kGetterCount; ++i)
        card.want[static_cast<size_t>(i)].assign(static_cast<size_t>(kGetters[i].width), 0);
    for (const Key &k : card.type == QRV_TYPE_FOREIGNER ? foreignerKeys : residentKeys)
        card.want[static_cast<size_t>(k.slot)] =
            slotText(fields.value(k.key).toString().toStdString(), k.run, kGetters[k.slot].width);
    card.want[Sex] = slotLiteral(expect.value("sex").toString().toUtf8().constData(), 12);
    // The foreigner layout has no nation field, so its slot keeps the zeros assigned above.
    if (card.type != QRV_TYPE_FOREIGNER)
        card.want[Nation] = slotLiteral(expect.value("nation").toString().toUtf8().constData(), 24);
    return true;
}

// The deck's card files (the three blocks one after the other), checked against their
// descriptions; a card without one is left out.
std::vector<Card> deckCards(const std::string &dir) {
    std::vector<Card> cards;
    // A directory that cannot be opened gives an empty deck, and the run goes on with the
    // generated cards alone.
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return cards;
    // Entries come in the file system's order, which decides each deck card's index and so which
    // card a given random number picks.
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Six characters are the least a name can have with something before ".card", and the size
        // test also keeps the start position of the compare from going below zero.
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".card") != 0)
            continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The text takes 256 bytes and the photo 1024, so 1280 is a card without fingerprint data.
        // 2304 adds the full 1024 bytes of it, the size of fp.dat. Files of other sizes are
        // skipped without a message.
        if (all.size() < 1280 || all.size() > 2304)
            continue;
        Card card;
        card.label = "deck:" + name;
        card.text.assign(all.begin(), all.begin() + 256);
        card.photo.assign(all.begin() + 256, all.begin() + 1280);
        card.fp.assign(all.begin() + 1280, all.end());
        Bytes rgb(VPHOTO_RGB_SIZE);
        // Decoded once up front only to learn whether a read should produce a picture; the pixels
        // are thrown away.
        card.photoDecodes = vphoto_decode_block(card.photo.data(), rgb.data()) == VPHOTO_OK;
        // The type, like the fields, comes from the card's description, not from the rule
        // the decoder under test applies to the text.
        if (!describe(card, dir + "/" + name.substr(0, name.size() - 5) + ".json")) {
            std::fprintf(stderr, "card-soak: left out, no description: %s\n", name.c_str());
            continue;
        }
        cards.push_back(std::move(card));
    }
    ::closedir(d);
    return cards;
}

// ---- one read ----------------------------------------------------------------------------

bool exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// No value means the file could not be opened, which differs from an empty file: checkCard rejects
// even an empty fp.dat for a card that must not have one.
std::optional<Bytes> fileBytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What is made to go wrong in one read. PhotoFails is the one fault after which the read must
// still return the card's type; the others but None must give a negative status. The position in
// this list is the number printed by wrong().
enum class Fault { None, NoCard, FindFails, SelectFails, ReadFails, NotInitialised, PhotoFails };

struct Soak {
    std::vector<Card> cards;
    long reads = 0, failures = 0;
    int port = VREADER_DEFAULT_PORT;

    // Ends the process at once, so the working directory stays behind with the zp.bmp and fp.dat
    // of the failing read. The read number printed counts from 1.
    [[noreturn]] void wrong(const std::string &what, const Card *card, Fault fault) {
        std::fprintf(stderr, "card-soak: read %ld (%s, fault %d): %s\n", reads,
                     card ? card->label.c_str() : "no card", static_cast<int>(fault), what.c_str());
        std::exit(1);
    }

    // One full cycle: place the card, arm the fault, read, check, then undo both. card may be null
    // only together with Fault::NoCard, because the success path dereferences it.
    void readOnce(Card *card, Fault fault) {
        ++reads;
        if (card != nullptr && fault != Fault::NoCard)
            vreader_place_card(card->text.data(), card->photo.data(),
                               card->fp.empty() ? nullptr : card->fp.data(),
                               static_cast<int>(card->fp.size()));
        switch (fault) {
        case Fault::FindFails:
            vreader_force_result("SDT_StartFindIDCard", 144);
            break;
        case Fault::SelectFails:
            vreader_force_result("SDT_SelectIDCard", 159);
            break;
        case Fault::ReadFails:
            vreader_force_result("SDT_ReadBaseFPMsg", 0);
            break;
        case Fault::NotInitialised:
            // Opening another port leaves the library without the port that is read next, so the
            // read must report that it is not initialised. The right port is opened again at the
            // end of this method.
            QRV_ReaderInit(port + 7);
            break;
        case Fault::PhotoFails:
            vphoto_force_result(0);
            break;
        default:
            break;
        }

        const int status = QRV_ReadIDCard(port);

        // Starts from the result of an undisturbed read, and the faults that stop the read replace
        // it. PhotoFails is absent from the chain on purpose: it shows only in QRV_Get and in the
        // missing zp.bmp.
        int want = card ? card->type : QRV_READ_NO_CARD;
        if (fault == Fault::NoCard || fault == Fault::FindFails)
            want = QRV_READ_NO_CARD;
        else if (fault == Fault::SelectFails)
            want = QRV_READ_NOT_SELECTED;
        else if (fault == Fault::ReadFails)
            want = QRV_READ_NOT_READ;
        else if (fault == Fault::NotInitialised)
            want = QRV_READ_NOT_INITIALISED;
        if (status != want)
            wrong("status " + std::to_string(status) + ", expected " + std::to_string(want), card,
                  fault);
        // The sign separates the two outcomes: failure codes are negative, and any other status is
        // the type of the card read.
        if (status < 0)
            checkFailure(card, fault);
        else
            checkCard(*card, fault);

        // Undo the fault and take the card off, so the next read starts clean.
        vreader_clear_forced("SDT_StartFindIDCard");
        vreader_clear_forced("SDT_SelectIDCard");
        vreader_clear_forced("SDT_ReadBaseFPMsg");
        vphoto_clear_forced();
        vreader_lift_card();
        if (fault == Fault::NotInitialised && !QRV_ReaderInit(port))
            wrong("reader did not open again", card, fault);
    }

    // After a failed read nothing of an earlier card may remain, neither in the getters nor on
    // disk. The soak deletes no files between reads, so this holds only if the library removes
    // them itself.
    void checkFailure(const Card *card, Fault fault) {
        ++failures;
        if (QRV_GetCertificatesType() != -1)
            wrong("a type is held after a failed read", card, fault);
        for (const GetterSlot &g : kGetters) {
            // The buffer is larger than the widest slot, 128 bytes, so a refusal cannot be put
            // down to lack of room. The fill byte shows up any write, and a getter passes only if
            // it returns false and leaves all 160 bytes alone.
            std::array<char, 160> buffer;
            buffer.fill('\x5A');
            if (g.get(buffer.data(), static_cast<int>(buffer.size())) ||
                buffer.end() !=
                    std::find_if(buffer.begin(), buffer.end(), [](char c) { return c != '\x5A'; }))
                wrong(std::string("getter answered after a failed read: ") + g.name, card, fault);
        }
        if (exists("zp.bmp") || exists("fp.dat"))
            wrong("a file of an earlier card survived a failed read", card, fault);
    }

    // Compares everything the library holds after a successful read with the card. Since reads
    // follow one another in random order, a slot or file left from the previous card shows up here
    // as a difference.
    void checkCard(Card &card, Fault fault) {
        if (QRV_GetCertificatesType() != card.type)
            wrong("QRV_GetCertificatesType", &card, fault);
        const bool decoded = card.photoDecodes && fault != Fault::PhotoFails;
        // A forced failure comes first, even for a card whose photo would not decode anyway,
        // because the decoder's forced result replaces its own verdict.
        const int photoStatus = fault == Fault::PhotoFails ? int(PIMGETBMP_DECODE_FAILED)
                                : decoded                  ? int(PIMGETBMP_OK)
                                                           : int(VPHOTO_UNDECODABLE);
        if (QRV_Get() != photoStatus)
            wrong("QRV_Get " + std::to_string(QRV_Get()), &card, fault);
        if (exists("zp.bmp") != decoded)
            wrong(decoded ? "no zp.bmp" : "a zp.bmp without a decoded photo", &card, fault);

        const std::optional<Bytes> fp = fileBytes("fp.dat");
        // A foreigner's card with 1024 bytes on it must leave no file, just as a card without any
        // data.
        if (card.type == QRV_TYPE_FOREIGNER || card.fp.empty()) {
            if (fp)
                wrong("an fp.dat for a card without stored templates", &card, fault);
        } else {
            // The file has a fixed size of 1024 bytes: 700 bytes on the card are followed by 324
            // zeros, and a single byte by 1023. No card holds more than 1024, so the resize never
            // cuts.
            Bytes want = card.fp;
            want.resize(1024, 0);
            if (!fp || *fp != want)
                wrong("fp.dat is not the card's data", &card, fault);
        }

        // Decided once before the loop, because the first push_back makes want non-empty; a test
        // inside the loop would go on to compare slot 1 with an entry that does not exist yet.
        const bool learn = card.want.empty();
        for (int i = 0; i < kGetterCount; ++i) {
            const GetterSlot &g = kGetters[i];
            Bytes got(static_cast<size_t>(g.width));
            if (!g.get(reinterpret_cast<char *>(got.data()), g.width))
                wrong(std::string("getter refused: ") + g.name, &card, fault);
            if (learn)
                card.want.push_back(got);
            else if (got != card.want[static_cast<size_t>(i)])
                wrong(std::string("slot differs: ") + g.name, &card, fault);
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    const long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    std::string deckDir;
    if (argc > 2) {
        // Resolved before the chdir below, after which a relative path would point somewhere else.
        // realpath allocates the result, hence the free.
        char *absolute = ::realpath(argv[2], nullptr);
        if (absolute == nullptr) {
            std::perror("card-soak: deck dir");
            return 2;
        }
        deckDir = absolute;
        std::free(absolute);
    }

    // The card library writes zp.bmp and fp.dat into the working directory: use our own.
    char dir[] = "/tmp/card-soak-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so dir has to be a writable array; the rmdir at
    // the end uses the same name.
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        std::perror("card-soak: working directory");
        return 2;
    }

    Soak soak;
    // The fixed seed makes a run repeatable with the same deck. Cards, picks and faults all draw
    // from this one generator, so adding a card or a draw changes everything that follows.
    std::mt19937 rng(20240611);
    std::vector<Bytes> photos;
    for (int v = 0; v < 6; ++v)
        photos.push_back(encodePortrait(v));
    // Twenty numbers cover each pairing of n % 4 and n % 5, so both kinds of end date meet every
    // fingerprint length. With the permits and foreigner's cards there are 40 generated cards.
    for (int n = 0; n < 20; ++n)
        soak.cards.push_back(residentCard(rng, n, false, photos));
    for (int n = 0; n < 10; ++n)
        soak.cards.push_back(residentCard(rng, n, true, photos));
    for (int n = 0; n < 10; ++n)
        soak.cards.push_back(foreignerCard(rng, n, photos));
    const std::vector<Card> deck = deckDir.empty() ? std::vector<Card>{} : deckCards(deckDir);
    soak.cards.insert(soak.cards.end(), deck.begin(), deck.end());

    if (!QRV_ReaderInit(soak.port)) {
        std::fprintf(stderr, "card-soak: the virtual reader did not open (library path?)\n");
        return 2;
    }

    // Taken after the cards are built and the reader is open, so later growth comes from the reads
    // and not from the setup.
    const long rssStart = readerdesk::test::residentKiB();
    long rssWarm = rssStart;
    // One hundredth of the run, 1000 reads of 100000. Below 100 reads it is 0, and the warm figure
    // is then taken before the first read.
    const long warmUp = total / 100;
    const auto start = std::chrono::steady_clock::now();
    std::uniform_int_distribution<int> pick(0, static_cast<int>(soak.cards.size()) - 1);
    for (long i = 0; i < total; ++i) {
        if (i == warmUp)
            rssWarm = readerdesk::test::residentKiB();
        // The first test guards the remainder: with 7 reads total / 10 is 0, and dividing by it
        // would crash. A run of 100000 prints a line every 10000 reads.
        if (total >= 10 && i > 0 && i % (total / 10) == 0)
            std::printf("card-soak: %ld reads, RSS %ld KiB\n", i, readerdesk::test::residentKiB());
        Card *card = &soak.cards[static_cast<size_t>(pick(rng))];
        // Of 100 values, 0 to 69 read without a fault and each of the six faults has five, so 72
        // gives NoCard and 97 PhotoFails. On average a quarter of the reads must fail, as
        // PhotoFails still returns the card.
        const int dice = static_cast<int>(rng() % 100);
        const Fault fault = dice < 70   ? Fault::None
                            : dice < 75 ? Fault::NoCard
                            : dice < 80 ? Fault::FindFails
                            : dice < 85 ? Fault::SelectFails
                            : dice < 90 ? Fault::ReadFails
                            : dice < 95 ? Fault::NotInitialised
                                        : Fault::PhotoFails;
        soak.readOnce(fault == Fault::NoCard ? nullptr : card, fault);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssEnd = readerdesk::test::residentKiB();

    QRV_ReaderFree(soak.port);
    ::chdir("/");
    ::rmdir(dir);

    // Reached only when no check failed, since wrong() ends the process. The failures counted here
    // are the ones the faults asked for.
    std::printf("card-soak: %ld reads (%zu cards, %zu from the deck), %ld failed as scripted, "
                "every result as expected\n",
                soak.reads, soak.cards.size(), deck.size(), soak.failures);
    std::printf("card-soak: %.1f s, %.0f reads/s\n", seconds, soak.reads / seconds);
    // The memory figures are for the reader of the output to judge; they do not affect the exit
    // status.
    std::printf("card-soak: RSS %ld KiB at start, %ld KiB after %ld reads, %ld KiB at the end\n",
                rssStart, rssWarm, warmUp, rssEnd);
    return 0;
}
