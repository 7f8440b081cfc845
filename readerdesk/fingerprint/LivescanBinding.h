#pragma once

#include <LibraryBinding.h>

// Entry points of the fingerprint capture library ID_FprCap, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
// The channel is always 0; images are 92160 bytes (256 x 360 grey) in the caller's buffer.
// Every entry returns 1 on success.
class LivescanBinding : public LibraryBinding {
public:
    // Loads ID_FprCap and looks up every entry, logging what fails.
    LivescanBinding() { bind("ID_FprCap", "Load ID_FprCap.dll false"); }
    ~LivescanBinding() { unbind(); }

    // In lookup order.
    Entry<int()> init{*this, "LIVESCAN_Init"};
    Entry<int()> close{*this, "LIVESCAN_Close"};
    Unused getChannelCount{*this, "LIVESCAN_GetChannelCount"};
    Unused setBright{*this, "LIVESCAN_SetBright"};
    Unused setContrast{*this, "LIVESCAN_SetContrast"};
    Unused getBright{*this, "LIVESCAN_GetBright"};
    Unused getContrast{*this, "LIVESCAN_GetContrast"};
    Unused getMaxImageSize{*this, "LIVESCAN_GetMaxImageSize"};
    Unused getCaptWindow{*this, "LIVESCAN_GetCaptWindow"};
    Unused setCaptWindow{*this, "LIVESCAN_SetCaptWindow"};
    Unused setup{*this, "LIVESCAN_Setup"};
    Entry<int(int channel)> beginCapture{*this, "LIVESCAN_BeginCapture"};
    Entry<int(int channel, unsigned char *rawData)> getFPRawData{*this, "LIVESCAN_GetFPRawData"};
    Unused getFPBmpData{*this, "LIVESCAN_GetFPBmpData"};
    Entry<int(int channel)> endCapture{*this, "LIVESCAN_EndCapture"};
    Unused isSupportSetup{*this, "LIVESCAN_IsSupportSetup"};
    Unused getVersion{*this, "LIVESCAN_GetVersion"};
    Unused getDesc{*this, "LIVESCAN_GetDesc"};
    Unused getErrorInfo{*this, "LIVESCAN_GetErrorInfo"};
    Entry<int(unsigned char *imageData, int imageLength)> setBufferEmpty{*this,
                                                                         "LIVESCAN_SetBufferEmpty"};
};
