#pragma once

#include <QLibrary>

// The entry points of the reader interface library sdtapi_x64, bound by name once, when
// the session is created. An entry that was not found stays null and is never called.
class SdtBinding {
public:
    using OpenPortFn = int (*)(int port);
    using ClosePortFn = int (*)(int port);
    using StartFindIDCardFn = int (*)(int port, unsigned char *manageInfo, int flag);
    using SelectIDCardFn = int (*)(int port, unsigned char *manageInfo, int flag);
    using ReadBaseFPMsgFn = int (*)(int port, unsigned char *text, int *textLength,
                                    unsigned char *photo, int *photoLength,
                                    unsigned char *fingerprint, int *fingerprintLength, int flag);

    // Loads the library and resolves every entry, one debug line for each failure.
    SdtBinding();
    ~SdtBinding();
    SdtBinding(const SdtBinding &) = delete;
    SdtBinding &operator=(const SdtBinding &) = delete;

    // The entries the session calls; null when not bound.
    OpenPortFn openPort() const { return entry<OpenPortFn>(OpenPort); }
    ClosePortFn closePort() const { return entry<ClosePortFn>(ClosePort); }
    StartFindIDCardFn startFindIDCard() const { return entry<StartFindIDCardFn>(StartFindIDCard); }
    SelectIDCardFn selectIDCard() const { return entry<SelectIDCardFn>(SelectIDCard); }
    ReadBaseFPMsgFn readBaseFPMsg() const { return entry<ReadBaseFPMsgFn>(ReadBaseFPMsg); }

private:
    // In binding order. Those past ReadBaseFPMsg are bound and logged but never called.
    enum Entry {
        OpenPort,
        ClosePort,
        StartFindIDCard,
        SelectIDCard,
        ReadBaseMsg,
        ReadBaseFPMsg,
        ReadBaseMsgToFile,
        ReadBaseFPMsgToFile,
        GetSAMIDToStr,
        ResetSAM,
        ReadNewAppMsg,
        EntryCount
    };
    static const char *const kEntryNames[EntryCount];

    template <typename Fn>
    Fn entry(Entry e) const {
        return reinterpret_cast<Fn>(m_entries[e]);
    }

    QFunctionPointer m_entries[EntryCount] = {};
    QLibrary m_library;
};
