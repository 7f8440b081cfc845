// The reader interface entries of the virtual reader. The fault variants leave one entry
// out, as a vendor library of another version might.
#include "ReaderDevice.h"

#include <sdtapi.h>

#include <chrono>
#include <thread>

namespace {

// All entries below reach this same instance, so they share whatever the device remembers from one
// call to the next.
ReaderDevice &device() {
    return ReaderDevice::instance();
}

// A radio read takes its time; the lock is not held meanwhile, so control calls and the
// other entries go on.
void radioDelay() {
    // Read once into a local, so that the test and the sleep use the same value even if it changes
    // in between. Zero or a negative delay skips the sleep.
    const int ms = device().readDelayMs();
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

extern "C" {

#ifndef VDEV_OMIT_SDT_OpenPort
SDT_API int SDT_OpenPort(int port) {
    return device().openPort(port);
}
#endif

#ifndef VDEV_OMIT_SDT_ClosePort
SDT_API int SDT_ClosePort(int port) {
    return device().closePort(port);
}
#endif

#ifndef VDEV_OMIT_SDT_StartFindIDCard
// The last parameter is unnamed because it is ignored: any value gives the same answer. The same
// holds for the other entries that take it.
SDT_API int SDT_StartFindIDCard(int port, unsigned char *manageInfo, int /*flag*/) {
    return device().findCard(port, manageInfo);
}
#endif

#ifndef VDEV_OMIT_SDT_SelectIDCard
SDT_API int SDT_SelectIDCard(int port, unsigned char *manageInfo, int /*flag*/) {
    return device().selectCard(port, manageInfo);
}
#endif

#ifndef VDEV_OMIT_SDT_ReadBaseMsg
SDT_API int SDT_ReadBaseMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                            int *photoLength, int /*flag*/) {
    // The wait comes before the read, so the result reflects the device as it is after the delay,
    // and a read that is then refused has still taken the full time.
    radioDelay();
    // Both buffer reads share readCard, which is told the entry's name to tell them apart. This
    // one has no fingerprint parameters and passes null for both.
    return device().readCard("SDT_ReadBaseMsg", port, text, textLength, photo, photoLength, nullptr,
                             nullptr);
}
#endif

#ifndef VDEV_OMIT_SDT_ReadBaseFPMsg
SDT_API int SDT_ReadBaseFPMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                              int *photoLength, unsigned char *fingerprint, int *fingerprintLength,
                              int /*flag*/) {
    radioDelay();
    return device().readCard("SDT_ReadBaseFPMsg", port, text, textLength, photo, photoLength,
                             fingerprint, fingerprintLength);
}
#endif

#ifndef VDEV_OMIT_SDT_ReadBaseMsgToFile
SDT_API int SDT_ReadBaseMsgToFile(int port, const char *textFile, int *textLength,
                                  const char *photoFile, int *photoLength, int /*flag*/) {
    radioDelay();
    // The file variant follows the same path through readCardToFiles, with paths in place of
    // buffers; the lengths still go back through the caller's pointers.
    return device().readCardToFiles("SDT_ReadBaseMsgToFile", port, textFile, textLength, photoFile,
                                    photoLength, nullptr, nullptr);
}
#endif

#ifndef VDEV_OMIT_SDT_ReadBaseFPMsgToFile
SDT_API int SDT_ReadBaseFPMsgToFile(int port, const char *textFile, int *textLength,
                                    const char *photoFile, int *photoLength,
                                    const char *fingerprintFile, int *fingerprintLength,
                                    int /*flag*/) {
    radioDelay();
    return device().readCardToFiles("SDT_ReadBaseFPMsgToFile", port, textFile, textLength,
                                    photoFile, photoLength, fingerprintFile, fingerprintLength);
}
#endif

#ifndef VDEV_OMIT_SDT_GetSAMIDToStr
SDT_API int SDT_GetSAMIDToStr(int port, char *samId, int /*flag*/) {
    return device().samId(port, samId);
}
#endif

#ifndef VDEV_OMIT_SDT_ResetSAM
SDT_API int SDT_ResetSAM(int port, int /*flag*/) {
    return device().resetSam(port);
}
#endif

#ifndef VDEV_OMIT_SDT_ReadNewAppMsg
// Goes straight to the device without the radio delay that the four card reads above have.
SDT_API int SDT_ReadNewAppMsg(int port, unsigned char *message, int *messageLength, int /*flag*/) {
    return device().newAppMessage(port, message, messageLength);
}
#endif

} // extern "C"
