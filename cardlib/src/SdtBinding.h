#pragma once

#include <LibraryBinding.h>

#include <sdtapi.h>

// The entry points of the reader interface library sdtapi_x64, bound by name once, when
// the session is created. An entry that was not found stays null and is never called.
// Each entry has the type its declaration in sdtapi.h has.
class SdtBinding : public LibraryBinding {
public:
    // Loads the library and resolves every entry, one debug line for each failure.
    SdtBinding() { bind("sdtapi_x64", "Load sdtapi.dll false"); }

    // In binding order.
    Entry<decltype(SDT_OpenPort)> openPort{*this, "SDT_OpenPort"};
    Entry<decltype(SDT_ClosePort)> closePort{*this, "SDT_ClosePort"};
    Entry<decltype(SDT_StartFindIDCard)> startFindIDCard{*this, "SDT_StartFindIDCard"};
    Entry<decltype(SDT_SelectIDCard)> selectIDCard{*this, "SDT_SelectIDCard"};
    Unused<decltype(SDT_ReadBaseMsg)> readBaseMsg{*this, "SDT_ReadBaseMsg"};
    Entry<decltype(SDT_ReadBaseFPMsg)> readBaseFPMsg{*this, "SDT_ReadBaseFPMsg"};
    Unused<decltype(SDT_ReadBaseMsgToFile)> readBaseMsgToFile{*this, "SDT_ReadBaseMsgToFile"};
    Unused<decltype(SDT_ReadBaseFPMsgToFile)> readBaseFPMsgToFile{*this, "SDT_ReadBaseFPMsgToFile"};
    Unused<decltype(SDT_GetSAMIDToStr)> getSAMIDToStr{*this, "SDT_GetSAMIDToStr"};
    Unused<decltype(SDT_ResetSAM)> resetSAM{*this, "SDT_ResetSAM"};
    Unused<decltype(SDT_ReadNewAppMsg)> readNewAppMsg{*this, "SDT_ReadNewAppMsg"};
};
