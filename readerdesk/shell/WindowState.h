#pragma once

// The window's process-wide state: one instance per process, read and written only on
// the GUI thread by the window's construction and slots.
namespace readerdesk {

extern int readerPort;        // port the scan reached: the open one, or 1017 for none
extern bool readerConnected;  // a reader answered at start-up
extern bool fingerprintReady; // scanner and algorithm started at start-up
extern bool cardReadOk;       // the last report was a card read
extern int currentCardType;   // document type of the card on screen, -1 for none

} // namespace readerdesk
