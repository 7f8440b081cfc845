// Files that only their owner may read (card data, the holder's photo and templates, the kit's
// state files), never written through a symbolic link nor into a hard link, and never waited on
// as a FIFO. Two ways to write one:
//  - in place, under its own name, for a file only its writer uses afterwards;
//  - replaced by a rename, for a file another process (or another library) may read at any
//    moment: it sees the old file or the new one, never a part.
// POSIX only.
#ifndef READERDESK_PRIVATE_FILE_H
#define READERDESK_PRIVATE_FILE_H

#include <cstddef>

namespace privatefile {

struct InPlace {
    // The caller has just removed the name: the file is first created afresh (O_EXCL), and a
    // new file needs neither a look nor a truncation. Only when something stands under the
    // name after all is it opened, looked at and truncated.
    bool expectAbsent = false;
    // An existing file of another user is refused (EPERM). Off, such a file is refused only
    // where the system refuses to change its mode (for anyone but the superuser).
    bool ownerOnly = true;
    // A file opened for the write whose write then fails is removed, so that no part of it
    // passes for the whole. Off, it is left as the failure left it.
    bool removeOnFailure = false;
};

// Writes `size` bytes to `path`, replacing what it held: created with mode 0600, or an existing
// regular file with one link, set to 0600 and truncated. A symbolic link (the last component),
// a FIFO, a device or a file with further hard links is refused. False with errno set on
// failure (ELOOP for a link, EINVAL for a file that is not a regular one, EPERM for one with
// further links or, with ownerOnly, of another user).
bool writeInPlace(const char *path, const void *data, std::size_t size,
                  const InPlace &how = InPlace());

struct Replace {
    // The new file is made exactly 0600. Off, it keeps the mode mkstemp gave it: 0600 less what
    // the umask takes.
    bool exactMode = true;
};

// Writes `size` bytes to a new file beside `path` (`path` with ".XXXXXX" after it, owner only)
// and renames it to `path`. A symbolic link named `path` is replaced, not followed. False on
// any failure; `path` is then as it was and the new file is gone.
bool replaceByRename(const char *path, const void *data, std::size_t size,
                     const Replace &how = Replace());

} // namespace privatefile

#endif
