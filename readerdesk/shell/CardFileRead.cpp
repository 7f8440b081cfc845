#include "CardFileRead.h"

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
            const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(want - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            done += static_cast<int>(n);
        }
        data.resize(ok ? done : 0);
    }
    ::close(fd);
    return ok;
}
#endif

} // namespace readerdesk
