#pragma once

#include <QByteArray>

// The window's reading of the files a read leaves in the working directory (zp.bmp,
// fp.dat). Only a regular file is read: a link is not followed, and a FIFO or device is
// never opened in a way that waits, so nothing placed there can stall the GUI thread or
// hand it another file's content.
namespace readerdesk {

// Up to `limit` bytes from the start of the regular file `name`. False, `data` empty, when
// `name` is not a regular file or cannot be read.
bool readCardFile(const char *name, int limit, QByteArray &data);

// `name` is a regular file, not a link to one.
bool isRegularCardFile(const char *name);

} // namespace readerdesk
