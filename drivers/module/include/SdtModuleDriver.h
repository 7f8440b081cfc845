/*
 * libsdtapi_x64.so of ReaderDesk's own module driver: the reader interface entries (SDT_*,
 * declared in interfaces/sdtapi.h) for card readers built around the card security module,
 * spoken to over a serial line or USB with the module's public frame protocol.
 *
 * Results. Every card and module call returns the module's own status byte (SW3)
 * unchanged when the module answered, so the values the station relies on mean what it
 * expects (sdtapi.h lists them: 144 success, 159 card found, 128 no card found, 129 select
 * failed, 65 read failed, 145 no content, and the module's other status bytes).
 * When no answer came, the driver returns a code of its own, SDTM_* below (1..11). An answer
 * whose SW1 SW2 are not 00 00, or whose SW3 is one of those codes, is a bad frame
 * (SDTM_BAD_FRAME): a result of 1..11 is always the driver's.
 *
 * Ports. A port number names a device through the ports file
 * ${READERDESK_PORTS_FILE:-/etc/readerdesk/ports}, one line a port:
 *     <port> <device> [baud]        # comment
 * device: a serial path (/dev/ttyUSB0, /dev/ttyACM0, a pty) or `usb` (the next USB module
 * in bus order: the first `usb` line takes the first module, and so on); baud: 9600, 19200,
 * 38400, 57600 or 115200 (the default), serial lines only. A line that cannot be used is
 * reported on stderr with its number and skipped; the other lines still count. Without the
 * system's file, 1001..1016 are the USB modules in bus order and 1..16 are
 * /dev/ttyUSB0..15. The system's file (READERDESK_PORTS_FILE unset) is used only when it
 * and every directory above it belong to root and nobody else may write them; a file that
 * is named but missing, unreadable, not a regular file or larger than 64 KiB, or a system
 * file that fails that check, configures no ports at all (with a message on stderr).
 *
 * SDT_OpenPort opens the device and asks the module for its status (300 ms allowed, for an
 * adapter's latency timer and an answer in pieces); the port is open only when the module
 * answers 144. The first open of a port among 1001..1016 asks every configured port of that
 * range at once, and a later open of one of them within 2 s that the probe found not
 * answering gives the probe's result without asking again: the station's start-up scan of
 * sixteen silent lines costs one deadline, not sixteen. A serial entry must be a character
 * device that is a terminal line, not a console nor this program's own terminal; it is
 * opened without blocking and exclusively (TIOCEXCL and a lock), and its settings are put
 * back when the port is closed. A port stays open until
 * SDT_ClosePort: when its device vanishes (unplugged) a call returns SDTM_GONE, and the
 * next call opens the device at the same path (or the same USB module) again by itself.
 * Calls on one port are serialised; calls on different ports may run at the same time.
 * Nothing of a card is ever logged.
 *
 * Buffers are the caller's; the driver keeps no pointer after a call and writes at most the
 * sizes of sdtapi.h (SDTM_*_SIZE below are the same): manageInfo 4 bytes (find) and 8
 * (select), text 256, photo 1024, fingerprint 1024 bytes (the lengths say how many were
 * written; a block that does not fit is a bad frame, never an overrun), samId 64 bytes
 * including the terminating zero, message (new address) 70 bytes. `flag` is accepted and
 * ignored.
 *
 * How the driver answers each entry, beyond sdtapi.h:
 *   SDT_OpenPort: 144 when the port's module answered its status; a code below otherwise. An
 *     open port gives 144 again.
 *   SDT_ClosePort: 144; SDTM_PORT_NOT_OPEN when it was not open.
 *   SDT_StartFindIDCard, SDT_SelectIDCard: manageInfo may be null.
 *   SDT_ReadBaseMsg, SDT_ReadBaseFPMsg: the lengths are 0 on failure.
 *   SDT_ReadBaseMsgToFile, SDT_ReadBaseFPMsgToFile: the named files are replaced; the
 *     fingerprint file is written even when the card has no fingerprint data (empty). The
 *     files are created with mode 0600; a name that is a symbolic link, a FIFO or device,
 *     another user's file or one with further hard links is not written (SDTM_FILE_FAILED).
 *   SDT_GetSAMIDToStr: the 16 bytes the module gives, as two 16-bit and three 32-bit
 *     numbers, low byte first.
 */
#ifndef SDT_MODULE_DRIVER_H
#define SDT_MODULE_DRIVER_H

#include <sdtapi.h>

/* The driver's entries are exported as every sdtapi_x64 exports them. */
#define SDTM_API SDT_API

enum {
    SDTM_OK = SDT_OK,       /* 0x90, from the module */
    SDTM_FOUND = SDT_FOUND, /* 0x9F, from the module */
    SDTM_PORT_UNKNOWN = 1,  /* no device is configured for this port number */
    SDTM_PORT_NOT_OPEN = 2, /* a card call on a port that SDT_OpenPort did not open */
    SDTM_NO_DEVICE = 3,     /* the device is not there (not plugged in, no such path) */
    SDTM_PERMISSION = 4,    /* the device is there but this user may not open it */
    SDTM_BUSY = 5,          /* another process has the device open */
    SDTM_TIMEOUT = 6,       /* the module did not answer before the command's deadline */
    SDTM_BAD_FRAME = 7,     /* an answer with a wrong checksum, length or block sizes */
    SDTM_GONE = 8,          /* the device went away during the call (unplugged) */
    SDTM_IO_ERROR = 9,      /* the operating system refused the transfer otherwise */
    SDTM_BAD_ARGUMENT = 10, /* a null buffer or length pointer */
    SDTM_FILE_FAILED = 11   /* an output file of a ...ToFile call could not be written */
};

enum {
    SDTM_TEXT_SIZE = SDT_TEXT_SIZE,
    SDTM_PHOTO_SIZE = SDT_PHOTO_SIZE,
    SDTM_FINGERPRINT_MAX = SDT_FINGERPRINT_MAX,
    SDTM_SAM_ID_SIZE = SDT_SAM_ID_SIZE,
    SDTM_NEW_ADDRESS_MAX = SDT_NEW_ADDRESS_MAX
};

#endif /* SDT_MODULE_DRIVER_H */
