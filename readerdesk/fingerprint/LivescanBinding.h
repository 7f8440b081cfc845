#pragma once

#include <LibraryBinding.h>

#include <livescan.h>

// Entry points of the fingerprint capture library ID_FprCap, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
// Each entry has the type its declaration in livescan.h has (buffers and results are
// described there).
class LivescanBinding : public LibraryBinding {
public:
    // Loads ID_FprCap and looks up every entry, logging what fails.
    LivescanBinding() { bind("ID_FprCap", "Load ID_FprCap.dll false"); }
    ~LivescanBinding() { unbind(); }

    // In lookup order.
    Entry<decltype(LIVESCAN_Init)> init{*this, "LIVESCAN_Init"};
    Entry<decltype(LIVESCAN_Close)> close{*this, "LIVESCAN_Close"};
    Unused<decltype(LIVESCAN_GetChannelCount)> getChannelCount{*this, "LIVESCAN_GetChannelCount"};
    Unused<decltype(LIVESCAN_SetBright)> setBright{*this, "LIVESCAN_SetBright"};
    Unused<decltype(LIVESCAN_SetContrast)> setContrast{*this, "LIVESCAN_SetContrast"};
    Unused<decltype(LIVESCAN_GetBright)> getBright{*this, "LIVESCAN_GetBright"};
    Unused<decltype(LIVESCAN_GetContrast)> getContrast{*this, "LIVESCAN_GetContrast"};
    Unused<decltype(LIVESCAN_GetMaxImageSize)> getMaxImageSize{*this, "LIVESCAN_GetMaxImageSize"};
    Unused<decltype(LIVESCAN_GetCaptWindow)> getCaptWindow{*this, "LIVESCAN_GetCaptWindow"};
    Unused<decltype(LIVESCAN_SetCaptWindow)> setCaptWindow{*this, "LIVESCAN_SetCaptWindow"};
    Unused<decltype(LIVESCAN_Setup)> setup{*this, "LIVESCAN_Setup"};
    Entry<decltype(LIVESCAN_BeginCapture)> beginCapture{*this, "LIVESCAN_BeginCapture"};
    Entry<decltype(LIVESCAN_GetFPRawData)> getFPRawData{*this, "LIVESCAN_GetFPRawData"};
    Unused<decltype(LIVESCAN_GetFPBmpData)> getFPBmpData{*this, "LIVESCAN_GetFPBmpData"};
    Entry<decltype(LIVESCAN_EndCapture)> endCapture{*this, "LIVESCAN_EndCapture"};
    Unused<decltype(LIVESCAN_IsSupportSetup)> isSupportSetup{*this, "LIVESCAN_IsSupportSetup"};
    Unused<decltype(LIVESCAN_GetVersion)> getVersion{*this, "LIVESCAN_GetVersion"};
    Unused<decltype(LIVESCAN_GetDesc)> getDesc{*this, "LIVESCAN_GetDesc"};
    Unused<decltype(LIVESCAN_GetErrorInfo)> getErrorInfo{*this, "LIVESCAN_GetErrorInfo"};
    Entry<decltype(LIVESCAN_SetBufferEmpty)> setBufferEmpty{*this, "LIVESCAN_SetBufferEmpty"};
};
