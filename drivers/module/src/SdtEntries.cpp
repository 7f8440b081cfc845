// The eleven reader interface entries over the module protocol. No exception leaves them.
#include "Driver.h"
#include "PrivateFile.h"
#include "SdtModuleDriver.h"

#include <sdtapi.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace moduledriver;

namespace {

// Runs `body` under the port's lock when the port is open; the port's failure code else.
template <typename Body>
int onOpenPort(int number, Body body) {
    try {
        Port *port = Driver::instance().port(number);
        if (!port)
            return SDTM_PORT_UNKNOWN;
        std::lock_guard<std::mutex> lock(port->mutex);
        if (!port->link.isOpen())
            return SDTM_PORT_NOT_OPEN;
        return body(port->link);
    } catch (...) {
        return SDTM_IO_ERROR;
    }
}

// A command without data to hand back: the module's SW3, or the driver's code.
int simple(ModuleLink &link, cmd::Code code, std::chrono::milliseconds timeout,
           unsigned char *manageInfo = nullptr, std::size_t manageSize = 0) {
    Answer answer;
    if (const int failed = link.exchange(code, timeout, answer))
        return failed;
    if (manageInfo && answer.size)
        std::memcpy(manageInfo, answer.data, answer.size < manageSize ? answer.size : manageSize);
    return answer.sw3;
}

struct ReadTarget {
    unsigned char *text;
    int *textLength;
    unsigned char *photo;
    int *photoLength;
    unsigned char *fingerprint; // null for a read without fingerprints
    int *fingerprintLength;
};

int readCard(ModuleLink &link, const ReadTarget &t) {
    if (!t.text || !t.textLength || !t.photo || !t.photoLength ||
        (t.fingerprint && !t.fingerprintLength))
        return SDTM_BAD_ARGUMENT;
    *t.textLength = 0;
    *t.photoLength = 0;
    if (t.fingerprintLength)
        *t.fingerprintLength = 0;
    const bool withFingerprint = t.fingerprint != nullptr;
    Answer answer;
    const std::size_t largest = kAnswerLengthMax + kHeadSize;
    if (const int failed =
            link.exchange(withFingerprint ? cmd::kReadBaseFingerprint : cmd::kReadBase,
                          kReadDeadline, answer, largest))
        return failed;
    if (answer.sw3 != sw3::kSuccess)
        return answer.sw3;
    CardBlocks blocks;
    if (!splitCardBlocks(answer, withFingerprint, blocks))
        return SDTM_BAD_FRAME;
    std::memcpy(t.text, blocks.text, blocks.textSize);
    std::memcpy(t.photo, blocks.photo, blocks.photoSize);
    *t.textLength = static_cast<int>(blocks.textSize);
    *t.photoLength = static_cast<int>(blocks.photoSize);
    if (withFingerprint) {
        if (blocks.fingerprintSize)
            std::memcpy(t.fingerprint, blocks.fingerprint, blocks.fingerprintSize);
        *t.fingerprintLength = static_cast<int>(blocks.fingerprintSize);
    }
    return answer.sw3;
}

bool writeFile(const char *path, const unsigned char *data, int size) {
    return privatefile::writeInPlace(path, data, static_cast<std::size_t>(size));
}

int readToFiles(int port, const char *textFile, int *textLength, const char *photoFile,
                int *photoLength, const char *fingerprintFile, int *fingerprintLength,
                bool withFingerprint) {
    if (!textFile || !photoFile || (withFingerprint && !fingerprintFile))
        return SDTM_BAD_ARGUMENT;
    unsigned char text[kTextMax], photo[kPhotoMax], fingerprint[kFingerprintMax];
    int tl = 0, pl = 0, fl = 0;
    const int result = onOpenPort(port, [&](ModuleLink &link) {
        return readCard(link, {text, &tl, photo, &pl, withFingerprint ? fingerprint : nullptr,
                               withFingerprint ? &fl : nullptr});
    });
    if (textLength)
        *textLength = result == SDTM_OK ? tl : 0;
    if (photoLength)
        *photoLength = result == SDTM_OK ? pl : 0;
    if (fingerprintLength)
        *fingerprintLength = result == SDTM_OK ? fl : 0;
    if (result != SDTM_OK)
        return result;
    if (!writeFile(textFile, text, tl) || !writeFile(photoFile, photo, pl) ||
        (withFingerprint && !writeFile(fingerprintFile, fingerprint, fl)))
        return SDTM_FILE_FAILED;
    return result;
}

std::uint32_t littleEndian(const std::uint8_t *p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

extern "C" {

SDTM_API int SDT_OpenPort(int number) {
    try {
        return Driver::instance().open(number);
    } catch (...) {
        return SDTM_IO_ERROR;
    }
}

SDTM_API int SDT_ClosePort(int number) {
    return onOpenPort(number, [](ModuleLink &link) {
        link.close();
        return SDTM_OK;
    });
}

SDTM_API int SDT_StartFindIDCard(int port, unsigned char *manageInfo, int) {
    return onOpenPort(port, [&](ModuleLink &link) {
        return simple(link, cmd::kFindCard, kCommandDeadline, manageInfo, 4);
    });
}

SDTM_API int SDT_SelectIDCard(int port, unsigned char *manageInfo, int) {
    return onOpenPort(port, [&](ModuleLink &link) {
        return simple(link, cmd::kSelectCard, kCommandDeadline, manageInfo, 8);
    });
}

SDTM_API int SDT_ReadBaseMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                             int *photoLength, int) {
    return onOpenPort(port, [&](ModuleLink &link) {
        return readCard(link, {text, textLength, photo, photoLength, nullptr, nullptr});
    });
}

SDTM_API int SDT_ReadBaseFPMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                               int *photoLength, unsigned char *fingerprint, int *fingerprintLength,
                               int) {
    if (!fingerprint)
        return SDTM_BAD_ARGUMENT;
    return onOpenPort(port, [&](ModuleLink &link) {
        return readCard(link,
                        {text, textLength, photo, photoLength, fingerprint, fingerprintLength});
    });
}

SDTM_API int SDT_ReadBaseMsgToFile(int port, const char *textFile, int *textLength,
                                   const char *photoFile, int *photoLength, int) {
    return readToFiles(port, textFile, textLength, photoFile, photoLength, nullptr, nullptr, false);
}

SDTM_API int SDT_ReadBaseFPMsgToFile(int port, const char *textFile, int *textLength,
                                     const char *photoFile, int *photoLength,
                                     const char *fingerprintFile, int *fingerprintLength, int) {
    return readToFiles(port, textFile, textLength, photoFile, photoLength, fingerprintFile,
                       fingerprintLength, true);
}

SDTM_API int SDT_GetSAMIDToStr(int port, char *samId, int) {
    if (!samId)
        return SDTM_BAD_ARGUMENT;
    samId[0] = '\0';
    return onOpenPort(port, [&](ModuleLink &link) {
        Answer answer;
        if (const int failed = link.exchange(cmd::kModuleNumber, kCommandDeadline, answer))
            return failed;
        if (answer.sw3 != sw3::kSuccess)
            return static_cast<int>(answer.sw3);
        if (answer.size != kModuleNumberSize)
            return static_cast<int>(SDTM_BAD_FRAME);
        const std::uint8_t *p = answer.data;
        std::snprintf(samId, SDTM_SAM_ID_SIZE, "%02u.%02u-%08u-%010u-%010u", littleEndian(p, 2),
                      littleEndian(p + 2, 2), littleEndian(p + 4, 4), littleEndian(p + 8, 4),
                      littleEndian(p + 12, 4));
        return static_cast<int>(answer.sw3);
    });
}

SDTM_API int SDT_ResetSAM(int port, int) {
    return onOpenPort(port,
                      [&](ModuleLink &link) { return simple(link, cmd::kReset, kReadDeadline); });
}

SDTM_API int SDT_ReadNewAppMsg(int port, unsigned char *message, int *messageLength, int) {
    if (!message || !messageLength)
        return SDTM_BAD_ARGUMENT;
    *messageLength = 0;
    return onOpenPort(port, [&](ModuleLink &link) {
        Answer answer;
        if (const int failed = link.exchange(cmd::kReadNewAddress, kReadDeadline, answer))
            return failed;
        if (answer.sw3 != sw3::kSuccess)
            return static_cast<int>(answer.sw3);
        if (answer.size > kNewAddressMax)
            return static_cast<int>(SDTM_BAD_FRAME);
        if (answer.size)
            std::memcpy(message, answer.data, answer.size);
        *messageLength = static_cast<int>(answer.size);
        return static_cast<int>(answer.sw3);
    });
}

} // extern "C"
