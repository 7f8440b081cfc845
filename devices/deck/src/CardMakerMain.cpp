// cardmaker: makes a virtual card file from its readable description.
//   cardmaker <card.json> <out.card>
// Exit status: 0 written; 1 the description is wrong or the card cannot be made (nothing is
// written); 2 usage.
#include "CardBuilder.h"
#include "CardDescription.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace {

int usage(FILE *to) {
    std::fprintf(to, "usage: cardmaker <card.json> <out.card>\n"
                     "Makes a virtual card file (256-byte text block, 1024-byte photo block,\n"
                     "0/512/1024 bytes of fingerprint templates) from a card description.\n"
                     "The description format is in devices/deck/README.md.\n");
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(stdout);
    if (argc != 3)
        return usage(stderr);

    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    deck::CardDescription card;
    QString error;
    QByteArray bytes;
    if (!deck::CardDescription::load(in, card, error) || !deck::buildCardFile(card, bytes, error)) {
        std::fprintf(stderr, "cardmaker: %s: %s\n", argv[1], error.toLocal8Bit().constData());
        return 1;
    }

    // Written whole or not at all: a half-written card would still be placed by the reader.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "cardmaker: cannot write %s: %s\n", argv[2],
                     out.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
