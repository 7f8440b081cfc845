#pragma once

#include "shell/IDReaderN.h"
#include "view/OpaqueBackdrop.h"

// Tests reach the window's thread objects and finger name through this friend.
struct WindowProbe {
    static CShowInformation &reader(IDReaderN &window) { return window.m_readThread; }
    static FP &fp(IDReaderN &window) { return window.m_fpThread; }
    static QString fingerName(const IDReaderN &window) { return window.m_fingerName; }
    static readerdesk::OpaqueBackdrop &backdrop(IDReaderN &window) { return *window.m_backdrop; }
};
