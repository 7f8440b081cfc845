/*
 * Control of the virtual card reader (the stand-in libsdtapi_x64.so).
 *
 * The stand-in exports the reader interface entries (SDT_*) that the station binds, and
 * these control functions for tests and tools. A test that links the stand-in, or finds
 * these functions in the loaded library, steers the very instance the station talks to.
 *
 * Behaviour of the virtual reader:
 *  - it answers on one port (1001 unless told otherwise); SDT_OpenPort gives 144 there
 *    (also when the port is open already) and a failure code on every other port; the
 *    card calls work only on the open port, SDT_ClosePort closes it;
 *  - a placed card is found once per placement, as a real reader does: after it has
 *    been read it is found again only when it is lifted and placed again;
 *  - SDT_StartFindIDCard gives 159 when a card is found, SDT_SelectIDCard and
 *    SDT_ReadBaseFPMsg give 144 on success; other codes on failure;
 *  - SDT_ReadBaseFPMsg hands out the card's 256-byte text block, 1024-byte photo block
 *    and 0 to 1024 bytes of fingerprint data, with the three lengths set;
 *  - the entries are declared, with the codes they share with every reader library, in
 *    interfaces/sdtapi.h; the codes of the virtual reader's own are below.
 *
 * Card file: the three blocks one after the other, no header: 256 bytes of text, 1024
 * bytes of photo, then 0 to 1024 bytes of fingerprint data (file size 1280 to 2304).
 *
 * Driven from another process: the reader follows the state directory that the vdev tool
 * writes (READERDESK_VDEV_DIR; when unset ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-<uid>;
 * set and empty: none). Each SDT_StartFindIDCard looks for a new placement there (one
 * stat when nothing changed); a card placed there is found once per placement like any
 * other. While the port is open the reader keeps its process id in reader/station, and
 * after each read it notes the placement read in reader/taken. The directory is used only
 * when it is ours and nobody else may write into it. The first call of vreader_reset,
 * vreader_place_card(_file) or vreader_lift_card stops the watch: from then on the
 * process's own controls alone place cards, until vreader_attach_state_dir.
 *
 * All functions are safe to call from any thread.
 */
#ifndef VIRTUAL_READER_H
#define VIRTUAL_READER_H

#include <sdtapi.h>

#if defined(_WIN32)
#define VREADER_API __declspec(dllexport)
#else
#define VREADER_API __attribute__((visibility("default")))
#endif

/* Results of the virtual reader's own, beside those of sdtapi.h. */
enum {
    SDT_PORT_FAILED = 1, /* port not attached, not open, or already open */
    SDT_FILE_FAILED = 2  /* an output file could not be written */
};

enum {
    VREADER_TEXT_SIZE = SDT_TEXT_SIZE,
    VREADER_PHOTO_SIZE = SDT_PHOTO_SIZE,
    VREADER_FP_MAX = SDT_FINGERPRINT_MAX,
    VREADER_DEFAULT_PORT = 1001,
    VREADER_CALL_LOG_LIMIT = 65536 /* bytes of the call log kept, the latest whole lines */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the state after load: answering on 1001, port closed, no card, no forced
 * result, no delay, an empty call log; but the state directory is no longer watched. */
VREADER_API void vreader_reset(void);

/* Follows the state directory `dir` (null: the one from the environment, as at load),
 * taking its placement as new. The directory need not exist yet. */
VREADER_API void vreader_attach_state_dir(const char *dir);

/* The port the reader answers on; 0 detaches it (no port opens). */
VREADER_API void vreader_set_port(int port);

/* Places a card. `fp` may be null when `fpLength` is 0; fpLength is 0 to 1024.
 * Returns 0, or -1 for a bad argument. The blocks are copied. */
VREADER_API int vreader_place_card(const unsigned char *text, const unsigned char *photo,
                                   const unsigned char *fp, int fpLength);

/* Places the card stored in a card file. Returns 0, or -1 when the file is missing or
 * its size is not 1280 to 2304 bytes. */
VREADER_API int vreader_place_card_file(const char *path);

/* Lifts the card; the reader then finds nothing. */
VREADER_API void vreader_lift_card(void);

/* Makes every later call of `entry` (for example "SDT_StartFindIDCard") return `result`
 * without doing anything else (the call is still counted and logged), until
 * vreader_clear_forced(entry) or vreader_reset(). */
VREADER_API void vreader_force_result(const char *entry, int result);
VREADER_API void vreader_clear_forced(const char *entry);

/* Fingerprint length that SDT_ReadBaseFPMsg reports instead of the card's (the bytes
 * written stay the card's, at most 1024). Any int, negative and above 1024 included. */
VREADER_API void vreader_override_fp_length(int length);
VREADER_API void vreader_clear_fp_length_override(void);

/* Milliseconds that SDT_ReadBaseFPMsg takes, as the radio read of a real card does. */
VREADER_API void vreader_set_read_delay_ms(int ms);

/* When the last successful read entry (SDT_ReadBaseFPMsg and the other reading calls)
 * was about to return the card's data: the system's monotonic clock (CLOCK_MONOTONIC)
 * and, when stamping it is on (below), the calling thread's processor clock
 * (CLOCK_THREAD_CPUTIME_ID), in nanoseconds. Each 0 when not stamped since load or the
 * last reset. Either pointer may be null.
 * For benchmarks that clock what the station does after the read returns. */
VREADER_API void vreader_last_read_return(long long *monotonicNs, long long *threadCpuNs);

/* Whether successful reads also stamp the calling thread's processor clock: reading it is
 * a system call, which would be most of what a read of the reader answering at once
 * costs, so it is off at load and after a reset, and on only for the benchmark that asks. */
VREADER_API void vreader_stamp_processor_clock(int on);

/* Number of calls of `entry` since load or the last reset. */
VREADER_API int vreader_call_count(const char *entry);

/* The call log since load or the last reset, one call a line: the entry's name, the
 * port in parentheses, " = " and the result, e.g. "SDT_OpenPort(1001) = 144". Only the
 * latest lines are kept, at most VREADER_CALL_LOG_LIMIT bytes, so that a reader polled
 * all day does not grow.
 * Writes at most capacity - 1 bytes and a terminating zero; returns the full length. */
VREADER_API int vreader_call_log(char *buffer, int capacity);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_READER_H */
