#pragma once

#include <LibraryBinding.h>

// The entry points of the reader interface library sdtapi_x64, bound by name once, when
// the session is created. An entry that was not found stays null and is never called.
class SdtBinding : public LibraryBinding {
public:
    // Loads the library and resolves every entry, one debug line for each failure.
    SdtBinding() { bind("sdtapi_x64", "Load sdtapi.dll false"); }

    // In binding order.
    Entry<int(int port)> openPort{*this, "SDT_OpenPort"};
    Entry<int(int port)> closePort{*this, "SDT_ClosePort"};
    Entry<int(int port, unsigned char *manageInfo, int flag)> startFindIDCard{
        *this, "SDT_StartFindIDCard"};
    Entry<int(int port, unsigned char *manageInfo, int flag)> selectIDCard{*this,
                                                                           "SDT_SelectIDCard"};
    Unused readBaseMsg{*this, "SDT_ReadBaseMsg"};
    Entry<int(int port, unsigned char *text, int *textLength, unsigned char *photo,
              int *photoLength, unsigned char *fingerprint, int *fingerprintLength, int flag)>
        readBaseFPMsg{*this, "SDT_ReadBaseFPMsg"};
    Unused readBaseMsgToFile{*this, "SDT_ReadBaseMsgToFile"};
    Unused readBaseFPMsgToFile{*this, "SDT_ReadBaseFPMsgToFile"};
    Unused getSAMIDToStr{*this, "SDT_GetSAMIDToStr"};
    Unused resetSAM{*this, "SDT_ResetSAM"};
    Unused readNewAppMsg{*this, "SDT_ReadNewAppMsg"};
};
