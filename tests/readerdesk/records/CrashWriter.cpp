// Not a test: writes records into the database named by its argument as fast as it can,
// each added then completed, and prints the id of each completed record once its commit
// has returned. The crash test kills it with SIGKILL in the middle of this.
#include "RecordsTestKit.h"
#include "records/RecordStore.h"

#include <cstdio>

int main(int argc, char *argv[]) {
    if (argc != 2)
        return 2;
    readerdesk::RecordStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1]),
                    readerdesk::RecordStore::Open::CreateIfMissing)) {
        std::fprintf(stderr, "%s\n", store.error().toLocal8Bit().constData());
        return 1;
    }
    for (int i = 0;; ++i) {
        readerdesk::Record r =
            fullRecord(QDateTime::currentDateTime(), QStringLiteral("写入者%1").arg(i));
        r.photo = QByteArray(8000, char(i));
        const qint64 id = store.add(r);
        if (id == 0 ||
            !store.complete(id, QStringLiteral("match"), 0.9, QStringLiteral("右手拇指")))
            return 1;
        std::printf("%lld\n", static_cast<long long>(id));
        std::fflush(stdout);
    }
}
