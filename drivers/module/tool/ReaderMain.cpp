// readerdesk-reader: what an administrator needs to see of a card reader on our module
// driver: which ports answer, one card read as the station reads it, cards coming and
// going. It links the driver itself, so it sees exactly what the station would.
#include "CardTextDecoder.h"
#include "Driver.h"
#include "PrivateFile.h"
#include "SdtModuleDriver.h"
#include "SerialTransport.h"
#include "UsbTransport.h"

#include <sdtapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace moduledriver;

namespace {

// main() prints this to stdout when help was asked for (exit 0) and to stderr for a command line
// it cannot use (exit 2).
constexpr const char *kUsage =
    "usage: readerdesk-reader list                 every port, what answers there\n"
    "       readerdesk-reader read [PORT] [--photo FILE]\n"
    "                                              one card: type, fields, block lengths;\n"
    "                                              --photo saves the card's photo block\n"
    "       readerdesk-reader watch [PORT]         cards placed and read, as the station\n"
    "                                              polls (every 500 ms; Ctrl-C ends)\n"
    "PORT: a station port number (1001..1016 are what the station scans). Without one, the\n"
    "first port that answers in the station's order.\n"
    "Ports: ${READERDESK_PORTS_FILE:-/etc/readerdesk/ports}, lines `<port> <device> "
    "[baud]`;\n"
    "without it 1001..1016 are USB modules in bus order and 1..16 /dev/ttyUSB0..15.\n";

// Set by the signal handlers of watch() and polled by its loop. A handler without captures can
// only reach a global, and it may run between any two steps of the loop, hence the atomic.
std::atomic<bool> g_stop{false};

// Words for the status values explain() has no case of its own for. The result is never null, so
// it can go straight into a %s.
const char *statusName(int sw3) {
    switch (sw3) {
    case 0x10:
        return "checksum error";
    case 0x11:
        return "length error";
    case 0x21:
        return "bad command";
    case 0x24:
        return "unrecognised error";
    case 0x31:
    case 0x32:
        return "authentication between card and module failed";
    case 0x33:
        return "information check failed";
    case 0x40:
        return "wrong card";
    case 0x41:
        return "read failed";
    case 0x47:
        return "random number failed";
    case 0x60:
        return "self-test failed";
    case 0x66:
        return "module not authorised";
    case 0x80:
        return "no card found";
    case 0x81:
        return "select failed";
    case 0x91:
        return "no content";
    }
    return "unknown status";
}

// Card text and what a module sends, fit for a terminal: valid UTF-8 passes, control
// characters (C0, DEL, C1) and the bidirectional overrides are shown as \xNN or \uNNNN, and
// bytes that are not UTF-8 as \xNN. Nothing of a card reaches the terminal as a control.
std::string printable(const std::string &in) {
    std::string out;
    char escaped[16];
    for (std::size_t i = 0; i < in.size();) {
        const auto byte = static_cast<unsigned char>(in[i]);
        // The high bits of the first byte give the length: 0xE4 >> 4 is 14, so three bytes. A
        // stray continuation byte (0x80 to 0xBF) matches no pattern, gets 0 and is escaped below.
        std::size_t length = byte < 0x80         ? 1
                             : (byte >> 5) == 6  ? 2
                             : (byte >> 4) == 14 ? 3
                             : (byte >> 3) == 30 ? 4
                                                 : 0;
        // The payload bits of the first byte; each continuation byte then adds six. E4 B8 AD gives
        // 0x04, then 0x138, then 0x4E2D. For length 0 the value is computed but not used.
        std::uint32_t code = length == 1   ? byte
                             : length == 2 ? byte & 0x1F
                             : length == 3 ? byte & 0x0F
                                           : byte & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            // Past the end of the string the 0 fails the continuation test, so a sequence cut
            // short counts as not UTF-8 and nothing is read beyond the text.
            const auto next = i + k < in.size() ? static_cast<unsigned char>(in[i + k]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8 either.
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // `least` is indexed by length and holds the smallest code point that needs that many
        // bytes. C0 AF decodes to 0x2F, below the 0x80 of a two-byte form, and is refused.
        if (length > 1 &&
            (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF))
            length = 0;
        // Only the one byte is escaped and the scan resumes right after it, so a good character
        // behind a bad byte survives: E4 41 comes out as \xE4 and then A.
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
            ++i;
            continue;
        }
        // Tested on the decoded code point, not on the bytes: C2 85 is well-formed UTF-8 but
        // decodes to the C1 control 0x85, and so is caught here.
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0) ||
                             (code >= 0x202A && code <= 0x202E) ||
                             (code >= 0x2066 && code <= 0x2069);
        if (control) {
            std::snprintf(escaped, sizeof escaped, code < 0x100 ? "\\x%02X" : "\\u%04X", code);
            out += escaped;
        } else if (code == '\\') {
            out += "\\\\"; // so that an escape shown is never the card's own text
        } else {
            out.append(in, i, length);
        }
        // `length` is 1 to 4 here, because 0 has already taken the branch above, so the loop
        // always moves on.
        i += length;
    }
    return out;
}

// The group to join for access to `path`: its group when that group may read and write it
// and is not root's; empty when joining a group would not help (or would mean root's).
std::string accessGroupOf(const std::string &path) {
    struct stat st {};
    // Both group bits must be set: mode 0660 qualifies, while 0620 lets the group write only and
    // gives an empty result. A path that cannot be looked up gives an empty result too.
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0 ||
        (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    // getgrgid() hands back storage of the C library that a later call may overwrite; returning a
    // std::string copies the name out in time.
    if (const group *g = ::getgrgid(st.st_gid))
        return g->gr_name;
    // A group without an entry in the group database is still named, by its number.
    return std::to_string(st.st_gid);
}

// What a failed open or call means for whoever has to fix it.
std::string explain(const PortSpec &entry, int code) {
    // Codes with a case below are the driver's own results; whatever is left is taken as a status
    // from the module and worded by statusName() at the end.
    const bool usb = entry.kind == PortSpec::Kind::Usb;
    switch (code) {
    case SDTM_PORT_UNKNOWN:
        return "no such port in " + portsFilePath() + " (or the default table)";
    case SDTM_NO_DEVICE: {
        if (usb)
            return "no USB module there (is the reader plugged in?)";
        // The result code does not say whether the path is missing or is something other than a
        // serial line, so the path is opened once more here just to ask the transport for its
        // reason. The probe's destructor closes the line again if that open succeeds.
        SerialTransport probe(entry.path, entry.baud);
        if (!probe.open() && probe.lastFailure() == OpenFailure::NotSerial)
            return entry.path + " is " + probe.notSerialBecause() + ", not a line for a module";
        return "no device at " + entry.path + " (is the reader plugged in?)";
    }
    case SDTM_PERMISSION: {
        if (usb)
            return "permission denied: the udev rule 60-readerdesk-module.rules grants the "
                   "desktop user access to USB modules (installed with ReaderDesk; then "
                   "replug the reader)";
        const std::string group = accessGroupOf(entry.path);
        if (group.empty())
            return "permission denied on " + entry.path +
                   ": no group but root's may use it; give the line to the desktop user "
                   "with a udev rule (see the comments of 60-readerdesk-module.rules)";
        return "permission denied on " + entry.path + ": add the user to the group " + group +
               " (sudo adduser $USER " + group + ", then log in again)";
    }
    case SDTM_BUSY:
        return "in use by another program (a running station?)";
    case SDTM_TIMEOUT:
        return usb ? "the module does not answer"
                   : "nothing answers: not a card security module, or not at " +
                         std::to_string(entry.baud) +
                         " baud (a third column in the ports file "
                         "sets the speed)";
    case SDTM_BAD_FRAME:
        return "garbled answer (wrong speed or a noisy line?)";
    case SDTM_GONE:
        return "the device went away (unplugged?)";
    case SDTM_IO_ERROR:
        return std::string("input/output error");
    }
    // The longest name in statusName() makes a text of 72 characters, so 96 leaves room; snprintf
    // would cut a longer one rather than overrun.
    char text[96];
    std::snprintf(text, sizeof text, "the module answered 0x%02X (%s)", code & 0xFF,
                  statusName(code));
    return text;
}

// The ports in the order the station tries them: 1001..1016 first, then the rest.
std::vector<const PortSpec *> stationOrder() {
    // The pointers refer to the entries held by the driver's port objects and are not copies, so
    // they are good only as long as the driver keeps those ports.
    std::vector<const PortSpec *> ports;
    for (const auto &p : Driver::instance().ports())
        ports.push_back(&p->link.entry());
    // Ports 3, 1002, 2000 and 1001 come out as 1001, 1002, 3, 2000. When just one of the two is in
    // the station's range it goes first; otherwise the lower number does.
    std::stable_sort(ports.begin(), ports.end(), [](const PortSpec *a, const PortSpec *b) {
        const bool sa = a->port >= 1001 && a->port <= 1016;
        const bool sb = b->port >= 1001 && b->port <= 1016;
        return sa != sb ? sa : a->port < b->port;
    });
    return ports;
}

// A serial entry that is a pseudo-terminal is no reader: real modules sit behind a UART
// or a USB serial adapter, while the simulated module (vdev module) serves a pty. Said on
// every line that shows such a port, so that nobody takes its cards for real ones.
const char *simulatedNote(const PortSpec &entry) {
    // The note starts with a blank and is empty when there is nothing to say, so callers append it
    // without a test.
    if (entry.kind == PortSpec::Kind::Usb)
        return "";
    // Links are followed first, so a configured name that merely points into /dev/pts/ is
    // recognised as well. realpath() allocates the result, and returns null for a path it cannot
    // resolve, which free() accepts.
    char *resolved = ::realpath(entry.path.c_str(), nullptr);
    const bool pty = resolved != nullptr && std::strncmp(resolved, "/dev/pts/", 9) == 0;
    std::free(resolved);
    return pty ? " [a pseudo-terminal: the simulated module, not a real reader]" : "";
}

// For a USB entry `usbModules` is the count from listUsbModules(), and ordinals start at 0: with
// two modules attached, ordinals 0 and 1 exist and 2 does not. For a serial entry only the
// presence of the path is checked, not whether it can be opened.
bool deviceExists(const PortSpec &entry, std::size_t usbModules) {
    if (entry.kind == PortSpec::Kind::Usb)
        return static_cast<std::size_t>(entry.usbOrdinal) < usbModules;
    struct stat st {};
    return ::stat(entry.path.c_str(), &st) == 0;
}

// The driver's ports, its messages about the ports file on stdout. False (with the cause
// said) when a ports file could not be used: no ports at all, never the default table.
bool loadPorts() {
    // main() runs this before any command, so the commands can take for granted that the driver
    // has a usable source of ports.
    Driver &driver = Driver::instance();
    driver.reportTo(nullptr);
    const PortsSource source = driver.source();
    // Printed whatever the source turns out to be, so remarks about a ports file that was accepted
    // are seen too.
    for (const std::string &message : driver.messages())
        std::printf("readerdesk-reader: %s\n", message.c_str());
    if (source != PortsSource::None)
        return true;
    std::printf("readerdesk-reader: no ports: mend or remove %s%s\n", portsFilePath().c_str(),
                portsFileNamed() ? ", or unset READERDESK_PORTS_FILE" : "");
    std::fflush(stdout);
    return false;
}

// Tries the ports one after another and closes each one that opened before going on to the next.
// The exit status is 0 when at least one module answered and 1 when none did.
int list() {
    const std::vector<UsbModuleInfo> usb = listUsbModules();
    // With a ports file every entry gets a line, so a configured reader whose device is missing
    // shows up with its reason instead of being left out.
    const bool configured = Driver::instance().source() == PortsSource::File;
    std::printf("ports: %s\n",
                configured ? portsFilePath().c_str() : "the default table (no ports file)");
    int shown = 0, answering = 0;
    for (const PortSpec *entry : stationOrder()) {
        // Without a ports file only devices that are there are worth a line.
        if (!configured && !deviceExists(*entry, usb.size()))
            continue;
        ++shown;
        std::string device = entry->describe();
        // The ports file may name an ordinal beyond the modules now attached; the size check keeps
        // the index in range, and such an entry is shown without bus and vendor details.
        if (entry->kind == PortSpec::Kind::Usb &&
            static_cast<std::size_t>(entry->usbOrdinal) < usb.size()) {
            const UsbModuleInfo &m = usb[static_cast<std::size_t>(entry->usbOrdinal)];
            char id[64];
            std::snprintf(id, sizeof id, " (bus %d port %s, %04x:%04x)", m.busNumber,
                          m.portPath.c_str(), m.vendorId, m.productId);
            device += id;
        }
        const int opened = SDT_OpenPort(entry->port);
        if (opened != SDTM_OK) {
            std::printf("%5d  %s: %s\n", entry->port, device.c_str(),
                        explain(*entry, opened).c_str());
            continue;
        }
        // Counted as soon as the port opens: a module that then fails to give its number still
        // counts as answering, and its line shows the reason in place of the number.
        ++answering;
        char samId[SDTM_SAM_ID_SIZE];
        const int numbered = SDT_GetSAMIDToStr(entry->port, samId, 1);
        // The number comes from the device, so it passes through printable() like card text. The
        // temporary strings behind the c_str() calls live until the printf is done.
        std::printf("%5d  %s: module answers, number %s%s\n", entry->port, device.c_str(),
                    numbered == SDTM_OK ? printable(samId).c_str()
                                        : explain(*entry, numbered).c_str(),
                    simulatedNote(*entry));
        SDT_ClosePort(entry->port);
    }
    if (shown == 0)
        std::printf("no reader found: no USB module and no /dev/ttyUSB* line is there\n");
    return answering > 0 ? 0 : 1;
}

// Opens `port` (0: the first that answers); the port, or 0 with the reasons printed.
int openPort(int port) {
    // Port 0 makes every entry a candidate; portArgument() never returns 0, so it cannot be
    // confused with a number the user typed.
    std::vector<const PortSpec *> candidates;
    for (const PortSpec *entry : stationOrder())
        if (port == 0 || entry->port == port)
            candidates.push_back(entry);
    if (candidates.empty()) {
        // A default PortSpec is enough here, because the text for SDTM_PORT_UNKNOWN does not
        // depend on the entry.
        std::fprintf(stderr, "readerdesk-reader: port %d: %s\n", port,
                     explain(PortSpec{}, SDTM_PORT_UNKNOWN).c_str());
        return 0;
    }
    const std::vector<UsbModuleInfo> usb = listUsbModules();
    // Held back until every candidate has failed: if a later port opens, the failures before it
    // are not reported.
    std::vector<std::string> reasons;
    for (const PortSpec *entry : candidates) {
        const int opened = SDT_OpenPort(entry->port);
        // The port is handed back open; readCard() relies on that.
        if (opened == SDTM_OK)
            return entry->port;
        // A port asked for by number always gets its reason. In a search, entries with no device
        // behind them are passed over, so only readers that are there but would not open are
        // explained.
        if (port != 0 || deviceExists(*entry, usb.size()))
            reasons.push_back(std::to_string(entry->port) + " (" + entry->describe() +
                              "): " + explain(*entry, opened));
    }
    if (reasons.empty())
        std::fprintf(stderr, "readerdesk-reader: no reader found: no USB module and no "
                             "configured serial line is there\n");
    for (const std::string &reason : reasons)
        std::fprintf(stderr, "readerdesk-reader: port %s\n", reason.c_str());
    return 0;
}

// A field's text without the blanks the card pads it with.
std::string field(const char *data, std::size_t width) {
    // A field is a fixed-width array that need not end in a null; strnlen() stops at the first
    // null or at the full width, whichever comes first.
    std::string text(data, strnlen(data, width));
    const std::size_t first = text.find_first_not_of(' ');
    // A field of blanks only must end here: there is no first character to cut from, and substr()
    // would throw for npos.
    if (first == std::string::npos)
        return std::string();
    // For two blanks, AB and two more blanks, `first` is 2 and the last non-blank is at 3, so 3 -
    // 2 + 1 keeps two characters. Blanks inside the text stay.
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    return printable(text);
}

// The finger a template's position code names, as the station shows it: 11 to 20 the
// fingers from the right thumb to the left little finger, 97 and 98 a hand whose finger is
// uncertain, anything else uncertain.
const char *fingerName(unsigned char code) {
    static const char *const kFingers[] = {"右手拇指", "右手食指", "右手中指", "右手环指",
                                           "右手小指", "左手拇指", "左手食指", "左手中指",
                                           "左手环指", "左手小指"};
    // The table starts at code 11: code 11 is entry 0, the right thumb, and code 16 is entry 5,
    // the left thumb.
    if (code >= 11 && code <= 20)
        return kFingers[code - 11];
    if (code == 97)
        return "右手不确定";
    if (code == 98)
        return "左手不确定";
    return "其他不确定";
}

// Takes the type that CardTextDecoder::decode() returned. Any other value gives a question mark,
// never null.
const char *typeName(int type) {
    switch (type) {
    case 0:
        return "中华人民共和国居民身份证";
    case 1:
        return "中华人民共和国港澳台居民居住证";
    case 2:
        return "外国人居住证";
    }
    return "?";
}

// SDT_ReadBaseFPMsg() is passed these arrays without their capacity, so their sizes must stay the
// driver's own constants. Everything starts at zero, so a length not filled in means an empty
// block.
struct CardRead {
    unsigned char text[SDTM_TEXT_SIZE] = {}, photo[SDTM_PHOTO_SIZE] = {},
                  fingerprint[SDTM_FINGERPRINT_MAX] = {};
    int textLength = 0, photoLength = 0, fingerprintLength = 0;
};

// Find, select and read as the station does: 0, or the failing step's result.
int readCard(int port, CardRead &card, const char *&step) {
    // Filled by the find step and handed on to the select step; its contents are not used here.
    unsigned char manage[8] = {};
    int r = SDT_StartFindIDCard(port, manage, 1);
    // `step` is set before each possible return, so after a failure it names the step that failed.
    // read() and watch() put it in front of the explanation.
    step = "find";
    // Finding a card reports success with its own code, SDTM_FOUND, while the other two steps
    // report SDTM_OK.
    if (r != SDTM_FOUND)
        return r;
    step = "select";
    r = SDT_SelectIDCard(port, manage, 1);
    if (r != SDTM_OK)
        return r;
    step = "read";
    r = SDT_ReadBaseFPMsg(port, card.text, &card.textLength, card.photo, &card.photoLength,
                          card.fingerprint, &card.fingerprintLength, 1);
    // Success becomes a plain 0, so callers can treat any other value as a failure and pass it on
    // to explain().
    return r == SDTM_OK ? 0 : r;
}

void printCard(const CardRead &card) {
    CardRecord record{};
    // The decoded type decides which fields are printed below; a type without a case of its own
    // gets the common fields of the else branch.
    const int type = CardTextDecoder::decode(card.text, record);
    std::printf("type:    %d %s\n", type, typeName(type));
    std::printf("blocks:  text %d, photo %d, fingerprint %d bytes\n", card.textLength,
                card.photoLength, card.fingerprintLength);
// The width is taken with sizeof, so the members must be arrays; with a pointer member field()
// would see only the size of the pointer.
#define SHOW(label, member)                                                                        \
    std::printf("%s%s\n", label, field(record.member, sizeof record.member).c_str())
    if (type == 2) {
        SHOW("英文姓名: ", englishName);
        SHOW("中文姓名: ", chineseName);
        SHOW("性别:     ", sex);
        SHOW("出生日期: ", birth);
        SHOW("证件号码: ", permitNumber);
        SHOW("国籍:     ", nationality);
        SHOW("证件版本: ", certificatesVersion);
        SHOW("受理机关: ", acceptanceAuthority);
    } else {
        SHOW("姓名:     ", name);
        SHOW("性别:     ", sex);
        if (type == 0)
            SHOW("民族:     ", nation);
        SHOW("出生日期: ", birth);
        SHOW("住址:     ", address);
        SHOW("身份号码: ", id);
        SHOW("签发机关: ", issue);
        // These two lines belong to type 1 alone, just as the one for 民族 belongs to type 0.
        if (type == 1) {
            SHOW("通行证号: ", passnumber);
            SHOW("签发次数: ", visanumber);
        }
    }
    std::printf("有效期限: %s-%s\n", field(record.startDate, sizeof record.startDate).c_str(),
                field(record.endDate, sizeof record.endDate).c_str());
#undef SHOW
    // Only whole templates of 512 bytes are shown: a length of 1024 gives two, 1000 gives one and
    // 0 gives none. Within a template, byte 4 says whether the finger is present and byte 5 holds
    // its position code, so the second template's are at 516 and 517.
    for (int t = 0; t * 512 + 512 <= card.fingerprintLength; ++t)
        std::printf("finger %d: %s, %s\n", t + 1, fingerName(card.fingerprint[t * 512 + 5]),
                    card.fingerprint[t * 512 + 4] == 1 ? "present" : "absent");
}

// The driver's lookup is dereferenced unchecked, so call this only with a port that openPort()
// returned.
const PortSpec &specOf(int port) {
    return Driver::instance().port(port)->link.entry();
}

int read(int port, const char *photoFile) {
    // From here on `port` is the port that was really opened, which matters when the caller passed
    // 0 to have one found.
    port = openPort(port);
    if (!port)
        return 1;
    CardRead card;
    const char *step = "";
    const int failed = readCard(port, card, step);
    if (failed) {
        if (failed == 0x80)
            std::fprintf(stderr,
                         "readerdesk-reader: port %d: no card on the reader (a card "
                         "is found once per placement: lift it and place it again)\n",
                         port);
        else
            std::fprintf(stderr, "readerdesk-reader: port %d: %s: %s\n", port, step,
                         explain(specOf(port), failed).c_str());
        return 1;
    }
    std::printf("port:    %d (%s)%s\n", port, specOf(port).describe().c_str(),
                simulatedNote(specOf(port)));
    printCard(card);
    if (photoFile) {
        // The photo is saved only after the card has been printed, so a failed save ends with
        // status 1 although the fields are already on stdout.
        if (!privatefile::writeInPlace(photoFile, card.photo,
                                       static_cast<std::size_t>(card.photoLength))) {
            // Copied at once, since the library calls that build and print the message may change
            // errno.
            const int error = errno;
            std::fprintf(stderr, "readerdesk-reader: cannot write %s: %s\n", photoFile,
                         error == ELOOP    ? "it is a symbolic link"
                         : error == EPERM  ? "not a file of this user's own with one link"
                         : error == EINVAL ? "not a regular file"
                                           : std::strerror(error));
            return 1;
        }
        std::printf("photo block (%d bytes, the maker's format) saved to %s\n", card.photoLength,
                    photoFile);
    }
    return 0;
}

// A failed read does not end the loop: an unplugged or silent reader is reported and polled again,
// until a signal sets g_stop.
int watch(int port) {
    port = openPort(port);
    if (!port)
        return 1;
    std::printf("watching port %d (%s)%s; Ctrl-C ends\n", port, specOf(port).describe().c_str(),
                simulatedNote(specOf(port)));
    // Output to a pipe or a file is held in a buffer; without the flush the line would not appear
    // while the loop runs.
    std::fflush(stdout);
    // Installed only after the port is open, so Ctrl-C during the search for a port still ends the
    // program in the default way. The handler just sets the flag, and the loop leaves in its own
    // time to close the port.
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    std::string last;
    while (!g_stop) {
        CardRead card;
        const char *step = "";
        const int failed = readCard(port, card, step);
        std::string now;
        if (!failed) {
            CardRecord record{};
            const int type = CardTextDecoder::decode(card.text, record);
            now = std::string("card read: ") + typeName(type) + ", fingerprint " +
                  std::to_string(card.fingerprintLength) + " bytes";
        } else if (failed == 0x80) {
            now = "no card (a card is found once per placement)";
        } else {
            now = std::string(step) + ": " + explain(specOf(port), failed);
        }
        // Every card read is news; a state that goes on is told once.
        if (now != last || !failed) {
            std::printf("%s\n", now.c_str());
            std::fflush(stdout);
        }
        last = now;
        // Ten naps of 50 ms make the 500 ms between polls; looking at the flag before each one
        // lets Ctrl-C take effect without waiting out the whole pause.
        for (int i = 0; i < 10 && !g_stop; ++i)
            ::usleep(50 * 1000);
    }
    SDT_ClosePort(port);
    return 0;
}

// Returns 1 to 1000000, or -1 for anything else. Text after the digits is refused (1001x leaves
// `end` at the x), and a number too large for strtol() comes back as its limit, beyond the range,
// so the cast to int cannot lose anything.
int portArgument(const char *text) {
    char *end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return (*end || port < 1 || port > 1000000) ? -1 : static_cast<int>(port);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int port = 0;
    const char *photo = nullptr;
    for (int i = 2; i < argc; ++i) {
        // `--photo` counts only for read and only with a value after it; otherwise it falls
        // through to portArgument(), which refuses it, and the usage is shown.
        if (command == "read" && std::strcmp(argv[i], "--photo") == 0 && i + 1 < argc) {
            // Stepping `i` here consumes the file name, so it is not taken for a PORT next. The
            // branch that follows has an empty body because its condition already stores the port,
            // and its test for 0 lets only one PORT through.
            photo = argv[++i];
        } else if (command != "list" && port == 0 && (port = portArgument(argv[i])) > 0) {
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Checked before loadPorts(), so a mistyped command gets the usage text without the ports file
    // or a device being touched.
    if (command != "list" && command != "read" && command != "watch") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!loadPorts())
        return 1;
    if (command == "list")
        return list();
    if (command == "read")
        return read(port, photo);
    return watch(port);
}
