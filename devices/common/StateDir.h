#pragma once

#include <string>

// The state directory shared by vdev and the virtual reader and scanner. It is a control
// channel: whoever can write into it places cards and fingers on the station's devices, so
// it is used only when it is a real directory (no symbolic link), owned by the user, and
// writable by nobody else.
//
// Layout (every file replaced whole by a rename, never written in place):
//   reader/card        the card on the reader (card file), absent when none
//   reader/placement   lines "generation=N" and, when a card is placed, "card=<source path>"
//                      (other lines, for people and vdev, are ignored by the stand-ins);
//                      rewritten by every place and lift: the reader acts on its changes
//   reader/taken       "generation=N": the placement the station has read last
//   reader/station     pid of the process that has the reader's port open
//   scanner/finger     lines "generation=N", then "seed=S" and "class=C" (a live finger) or
//                      "image=<path of a 256 x 360 PGM>", or nothing more when no finger
//                      is on; rewritten by every place and lift
//   scanner/captures   lines "generation=N", "captures=K": captures made of that state
//   scanner/station    pid of the process that has the scanner open
namespace statedir {

enum class Safety { Safe, Missing, NotDirectory, NotOwned, OpenToOthers };

// The directory from READERDESK_VDEV_DIR; when that is not set,
// ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-<uid>. An empty value means none (empty result).
std::string fromEnvironment();
std::string defaultPath();

Safety check(const std::string &dir);
// Why a directory is refused, for messages ("" when it is safe).
std::string describe(Safety safety);

// Writes `data` to `path` through a temporary file in the same directory and a rename, so
// readers see the old file or the new one, never a part. False on any failure.
bool writeAtomically(const std::string &path, const std::string &data);
// The whole file; false when it cannot be read, is not a regular file (a FIFO or a device
// is never waited on nor read) or is larger than `limit` bytes (never read past it).
bool readFile(const std::string &path, std::string &data, std::size_t limit);

// The value of `key` in a text of "key=value" lines (the value runs to the end of its line).
std::string valueOf(const std::string &text, const std::string &key);

// Writes this process's id into a station file / reads one back. A pid file whose
// process is gone counts as no station.
bool writeStation(const std::string &path);
int runningStation(const std::string &path); // the pid, or 0

} // namespace statedir
