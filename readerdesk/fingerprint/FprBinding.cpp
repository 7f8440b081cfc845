/*
 * Loads ID_Fpr at run time and fills a table of function pointers by position: the name at index i
 * in EntryNames gives the address kept in slot i. A failed load or lookup is logged and leaves the
 * object usable, so complete() has to be asked before a fingerprint pass relies on the library.
 * unbind() undoes the binding.
 */
#include "FprBinding.h"

#include <QtGlobal>

const char *const FprBinding::EntryNames[EntryCount] = {"FP_GetVersion",
                                                        "FP_Begin",
                                                        "FP_FeatureExtract",
                                                        "FP_FeatureMatch",
                                                        "FP_ImageMatch",
                                                        "FP_Compress",
                                                        "FP_Decompress",
                                                        "FP_GetQualityScore",
                                                        "FP_GenFeatureFromEmpty1",
                                                        "FP_GenFeatureFromEmpty2",
                                                        "FP_End"};

FprBinding::FprBinding() {
    m_library.setFileName(QStringLiteral("ID_Fpr"));
    if (!m_library.load()) {
        qDebug("Load ID_Fpr.dll false");
        return;
    }
    for (int i = 0; i < EntryCount; ++i) {
        m_entries[i] = m_library.resolve(EntryNames[i]);
        if (m_entries[i] == nullptr)
            qDebug("%s load false", EntryNames[i]);
    }
}

FprBinding::~FprBinding() {
    unbind();
}

// Covers just the four entries listed here; another name that failed to resolve is logged but does
// not make the binding incomplete.
bool FprBinding::complete() const {
    for (Entry entry : {Begin, ImageMatch, GetQualityScore, End})
        if (!resolved(entry))
            return false;
    return true;
}

// Slots are cleared before the unload, because their addresses point into the library and would
// dangle once it is gone.
void FprBinding::unbind() {
    for (QFunctionPointer &entry : m_entries)
        entry = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
}
