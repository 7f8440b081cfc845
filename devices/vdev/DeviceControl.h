#pragma once

#include "Deck.h"

#include <QString>

// vdev's side of the state directory (devices/common/StateDir.h): places and lifts cards and
// fingers for the virtual reader and scanner of a running station, and reads back what
// they report.
class DeviceControl {
public:
    explicit DeviceControl(QString directory);

    // READERDESK_VDEV_DIR, or ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-<uid>.
    static QString defaultDirectory();
    // The command that starts a station on these virtual devices, as this vdev was
    // installed: scripts/run beside a build tree, the readerdesk launcher from a package.
    static QString stationCommand();

    const QString &directory() const { return m_directory; }
    // The directory exists and is safe to use; otherwise false with the reason.
    bool usable(QString &error) const;
    // Process ids of the station holding the reader / scanner open; 0 when none.
    int readerStation() const;
    int scannerStation() const;
    // usable() and a station running with the reader (or the scanner) open.
    bool stationReady(bool needScanner, QString &error) const;

    bool placeCard(const DeckCard &card, QString &error);
    bool liftCard(QString &error);
    // The card on the reader as vdev placed it; false when none is.
    bool cardOnReader(DeckCard &card) const;
    long long cardGeneration() const;  // of the last place or lift; -1 before any
    long long takenGeneration() const; // the placement the station has read last; -1 none

    // A live finger of fpsim master (seed, class); `what` says whose, for people.
    bool placeLiveFinger(quint64 seed, const QString &fingerClass, const QString &what,
                         QString &error);
    // An image file (PGM, PNG, ...) pressed on like a finger.
    bool placeImage(const QString &path, QString &error);
    bool liftFinger(QString &error);
    long long fingerGeneration() const;
    QString fingerDescription() const; // empty when no finger is on
    // Captures the scanner has made since the last place or lift; -1 when unknown.
    int captures() const;

private:
    QString file(const char *name) const {
        return m_directory + QLatin1Char('/') + QLatin1String(name);
    }
    QString readText(const char *name) const;
    long long generationOf(const char *name) const;
    bool write(const char *name, const QByteArray &data, QString &error) const;
    bool writeFinger(const QString &lines, QString &error);

    QString m_directory;
};
