#include "SdtBinding.h"

#include <QMessageLogger>

const char *const SdtBinding::kEntryNames[EntryCount] = {
    "SDT_OpenPort",      "SDT_ClosePort",     "SDT_StartFindIDCard",   "SDT_SelectIDCard",
    "SDT_ReadBaseMsg",   "SDT_ReadBaseFPMsg", "SDT_ReadBaseMsgToFile", "SDT_ReadBaseFPMsgToFile",
    "SDT_GetSAMIDToStr", "SDT_ResetSAM",      "SDT_ReadNewAppMsg"};

// The lines go out through a default-constructed QMessageLogger: no file, line or
// function is attached, whatever QT_MESSAGELOGCONTEXT says.
SdtBinding::SdtBinding() {
    m_library.setFileName(QStringLiteral("sdtapi_x64"));
    if (!m_library.load()) {
        QMessageLogger().debug("Load sdtapi.dll false");
        return;
    }
    for (int i = 0; i < EntryCount; ++i) {
        m_entries[i] = m_library.resolve(kEntryNames[i]);
        if (m_entries[i] == nullptr)
            QMessageLogger().debug("%s load false", kEntryNames[i]);
    }
}

SdtBinding::~SdtBinding() {
    if (m_library.isLoaded())
        m_library.unload();
}
