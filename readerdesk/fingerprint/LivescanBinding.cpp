/*
 * Binds the capture library ID_FprCap by looking up each name in EntryNames and storing its
 * address in the slot of the same index. Load and lookup failures are logged rather than thrown,
 * and complete() reports whether the six entries it lists are there. unbind() empties the slots
 * and lets the library go.
 */
#include "LivescanBinding.h"

#include <QtGlobal>

const char *const LivescanBinding::EntryNames[EntryCount] = {
    "LIVESCAN_Init",           "LIVESCAN_Close",           "LIVESCAN_GetChannelCount",
    "LIVESCAN_SetBright",      "LIVESCAN_SetContrast",     "LIVESCAN_GetBright",
    "LIVESCAN_GetContrast",    "LIVESCAN_GetMaxImageSize", "LIVESCAN_GetCaptWindow",
    "LIVESCAN_SetCaptWindow",  "LIVESCAN_Setup",           "LIVESCAN_BeginCapture",
    "LIVESCAN_GetFPRawData",   "LIVESCAN_GetFPBmpData",    "LIVESCAN_EndCapture",
    "LIVESCAN_IsSupportSetup", "LIVESCAN_GetVersion",      "LIVESCAN_GetDesc",
    "LIVESCAN_GetErrorInfo",   "LIVESCAN_SetBufferEmpty"};

LivescanBinding::LivescanBinding() {
    m_library.setFileName(QStringLiteral("ID_FprCap"));
    if (!m_library.load()) {
        qDebug("Load ID_FprCap.dll false");
        // No lookups without the library, so complete() then reports false.
        return;
    }
    for (int i = 0; i < EntryCount; ++i) {
        m_entries[i] = m_library.resolve(EntryNames[i]);
        if (m_entries[i] == nullptr)
            qDebug("%s load false", EntryNames[i]);
    }
}

LivescanBinding::~LivescanBinding() {
    unbind();
}

bool LivescanBinding::complete() const {
    for (Entry entry : {Init, Close, BeginCapture, GetFPRawData, EndCapture, SetBufferEmpty})
        if (!resolved(entry))
            return false;
    return true;
}

// Pointers first, library second: a slot must not outlive the code it points to. A repeated call
// finds nothing loaded and just clears the slots again.
void LivescanBinding::unbind() {
    for (QFunctionPointer &entry : m_entries)
        entry = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
}
