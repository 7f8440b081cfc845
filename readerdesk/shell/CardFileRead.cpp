/*
 * Stamps card files so that two looks at one name can be compared, and reads them into memory up
 * to a limit. The polling thread takes a stamp before and after each card read; an existing file
 * whose stamp did not change was not written by that read.
 */
#include "CardFileRead.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace readerdesk {

bool isRegularCardFile(const char *name) {
    const QFileInfo info(QString::fromLatin1(name));
    return info.isFile() && !info.isSymLink();
}

// Two stamps of a missing file are equal too, so a caller looking for a leftover file must also
// check exists.
bool CardFileStamp::operator==(const CardFileStamp &other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
}

#if defined(_WIN32)
CardFileStamp cardFileStamp(const char *name) {
    const QFileInfo info(QString::fromLatin1(name));
    CardFileStamp stamp;
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.size = info.size();
        // Milliseconds scaled to nanoseconds, the unit of the other branch.
        stamp.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    }
    return stamp;
}
#else
// lstat describes a symbolic link itself, not its target. Any failure, not just a missing file,
// gives a stamp with exists unset.
CardFileStamp cardFileStamp(const char *name) {
    struct stat st {};
    CardFileStamp stamp;
    if (::lstat(name, &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<qint64>(st.st_dev);
    stamp.inode = static_cast<qint64>(st.st_ino);
    stamp.size = static_cast<qint64>(st.st_size);
    stamp.modified = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
#endif

#if defined(_WIN32)
bool readCardFile(const char *name, int limit, QByteArray &data) {
    data.clear();
    QFile file(QString::fromLatin1(name));
    if (!isRegularCardFile(name) || !file.open(QIODevice::ReadOnly))
        return false;
    data = file.read(limit);
    return file.error() == QFileDevice::NoError;
}
#else
bool readCardFile(const char *name, int limit, QByteArray &data) {
    data.clear();
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps the open from waiting on
    // a pipe without a writer. The type is then checked on the descriptor, so it is that of the
    // very file being read.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The size it has now, within the limit: a file that grows meanwhile is cut there.
        const int want = static_cast<int>(std::min<qint64>(limit, st.st_size));
        data.resize(want);
        int done = 0;
        while (done < want) {
            // One read may return less than asked, hence the loop; 0 means the file ended early.
            const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(want - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            done += static_cast<int>(n);
        }
        // A file that shrank from 1000 to 600 bytes gives 600 and still succeeds; an error gives
        // no data at all.
        data.resize(ok ? done : 0);
    }
    ::close(fd);
    return ok;
}
#endif

} // namespace readerdesk
