// A file that cannot be removed, as in a directory that became read-only (for root too,
// which the directory's mode would not stop): linked into a test program, it stands in for
// unlink(2) (the program's own definition comes before the C library's for every library the
// program loads) and refuses, with EACCES, to remove a file of the chosen name. Other files
// are removed as usual.
#pragma once

namespace undeletable {

// From now on a file whose name is `name` (no directory part) is not removed.
void keep(const char *name);
// Every file may be removed again.
void clear();

} // namespace undeletable
