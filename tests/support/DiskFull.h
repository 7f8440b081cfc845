// A disk that fills up under one file: linked into a test program, it stands in for
// write(2) (the program's own definition comes before the C library's for every library
// the program loads) and refuses, with ENOSPC, what a file of the chosen name would take
// beyond a byte budget. Other files are written as usual.
#pragma once

#include <cstddef>

namespace diskfull {

// From now on a file whose name is `name` (no directory part) takes `room` bytes at most.
void fillFor(const char *name, std::size_t room);
// Every file is written in full again.
void clear();

} // namespace diskfull
