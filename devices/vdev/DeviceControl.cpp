#include "DeviceControl.h"

#include "PrintImage.h"

#include "StateDir.h"
#include "VirtualScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// The largest card file: text block, photo block and two templates.
constexpr std::size_t kCardFileMax = 256 + 1024 + 1024;

// A value of a "key=value" line of a state file: a line break in a name (a file name may
// hold one) would otherwise add lines of its own, such as "image=<any path>".
QString oneLine(QString value) {
    // Control characters (below 0x20, and 0x7F) each become one space, so the length stays the
    // same: "a", line break, "b" gives "a b".
    for (QChar &c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return value;
}

} // namespace

DeviceControl::DeviceControl(QString directory) : m_directory(std::move(directory)) {}

QString DeviceControl::defaultDirectory() {
    return QString::fromStdString(statedir::fromEnvironment());
}

QString DeviceControl::stationCommand() {
    // Resolves the link to the running program, so that its folder can be compared with the build
    // folder. canonicalFilePath() is empty for a path that does not exist, which is how a machine
    // without the build tree falls through to the installed answer.
    const QString here = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString built = QFileInfo(QStringLiteral(VDEV_BUILD_DIR)).canonicalFilePath();
    if (!built.isEmpty() && QFileInfo(here).path() == built)
        return QStringLiteral("scripts/run");
    // Installed, the station runs on the kit only when an administrator names it.
    return QStringLiteral("readerdesk, with the kit named in READERDESK_DEVICE_DIR of "
                          "/etc/default/readerdesk");
}

bool DeviceControl::usable(QString &error) const {
    // A missing directory gets a message of its own, since starting a station cures it; other
    // refusals are passed on in the words of statedir. `error` is left alone on success.
    const statedir::Safety safety = statedir::check(m_directory.toStdString());
    if (safety == statedir::Safety::Safe)
        return true;
    if (safety == statedir::Safety::Missing)
        error = QStringLiteral("the state directory %1 does not exist: no station has been "
                               "started on the virtual devices (%2 makes it; "
                               "READERDESK_VDEV_DIR names another)")
                    .arg(m_directory, stationCommand());
    else
        error = QStringLiteral("the state directory %1 is refused: %2")
                    .arg(m_directory, QString::fromStdString(statedir::describe(safety)));
    return false;
}

int DeviceControl::readerStation() const {
    return statedir::runningStation(file("reader/station").toStdString());
}

int DeviceControl::scannerStation() const {
    return statedir::runningStation(file("scanner/station").toStdString());
}

// The tests run from general to particular and the first that fails fills `error`. Card commands
// pass needScanner false, so a closed scanner does not stop them.
bool DeviceControl::stationReady(bool needScanner, QString &error) const {
    if (!usable(error))
        return false;
    if (readerStation() == 0) {
        error = QStringLiteral("no station is running: no process has the virtual reader "
                               "open (start one with %1)")
                    .arg(stationCommand());
        return false;
    }
    if (needScanner && scannerStation() == 0) {
        error = QStringLiteral("the station has not opened the virtual fingerprint scanner");
        return false;
    }
    return true;
}

QString DeviceControl::readText(const char *name) const {
    std::string text;
    // State files are a few short lines, hence the limit of 4096 bytes. A file that cannot be read
    // gives an empty text, not an error.
    if (!statedir::readFile(file(name).toStdString(), text, 4096))
        return {};
    return QString::fromStdString(text);
}

static QString valueOf(const QString &text, const char *key) {
    return QString::fromStdString(statedir::valueOf(text.toStdString(), key));
}

// Gives -1 when the value is not a number, so the first placement, written as the old number plus
// one, gets generation 0.
long long DeviceControl::generationOf(const char *name) const {
    const QString value = valueOf(readText(name), "generation");
    bool ok = false;
    const long long number = value.toLongLong(&ok);
    return ok ? number : -1;
}

bool DeviceControl::write(const char *name, const QByteArray &data, QString &error) const {
    const QString path = file(name);
    // The names hold a subfolder ("reader/card"), made here on first use. Its permissions are set
    // to owner only on every write, also when the folder was there already. A folder that cannot
    // be made shows up as the failed write below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!statedir::writeAtomically(path.toStdString(), data.toStdString())) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool DeviceControl::placeCard(const DeckCard &card, QString &error) {
    std::string source;
    if (!statedir::readFile(card.cardPath.toStdString(), source, kCardFileMax)) {
        error = QStringLiteral("cannot read %1 (a regular card file of at most %2 bytes)")
                    .arg(card.cardPath)
                    .arg(kCardFileMax);
        return false;
    }
    // The card first: once the reader sees the new placement, its card is there.
    if (!write("reader/card", QByteArray::fromStdString(source), error))
        return false;
    // card= names the source file, not the copy in reader/card, because cardOnReader() loads the
    // card again from there. Path and id go into one arg() call, so a "%3" inside the path is not
    // taken for a place marker.
    const QString placement = QStringLiteral("generation=%1\ncard=%2\nid=%3\n")
                                  .arg(cardGeneration() + 1)
                                  .arg(oneLine(card.cardPath), oneLine(card.id));
    return write("reader/placement", placement.toUtf8(), error);
}

// The reverse order of placeCard(): first a placement without a card= line, then the copy goes.
// The generation rises here too, so a lift counts as a change like a placement.
bool DeviceControl::liftCard(QString &error) {
    const QString placement = QStringLiteral("generation=%1\n").arg(cardGeneration() + 1);
    if (!write("reader/placement", placement.toUtf8(), error))
        return false;
    // The result is not needed: the placement already says that no card is there.
    QFile::remove(file("reader/card"));
    return true;
}

// Reloads the card from the path in the placement, so it is also false when that file can no
// longer be loaded, whatever the reader still holds.
bool DeviceControl::cardOnReader(DeckCard &card) const {
    const QString source = valueOf(readText("reader/placement"), "card");
    QString error;
    return !source.isEmpty() && Deck::load(source, card, error);
}

long long DeviceControl::cardGeneration() const {
    return generationOf("reader/placement");
}

long long DeviceControl::takenGeneration() const {
    return generationOf("reader/taken");
}

// `lines` must be whole lines, each with its line break; none at all means a lift. After
// generation 4, a lift writes just "generation=5".
bool DeviceControl::writeFinger(const QString &lines, QString &error) {
    const QString text = QStringLiteral("generation=%1\n").arg(fingerGeneration() + 1) + lines;
    return write("scanner/finger", text.toUtf8(), error);
}

bool DeviceControl::placeLiveFinger(quint64 seed, const QString &fingerClass, const QString &what,
                                    QString &error) {
    return writeFinger(QStringLiteral("seed=%1\nclass=%2\nwhat=%3\n")
                           .arg(seed)
                           .arg(oneLine(fingerClass), oneLine(what)),
                       error);
}

bool DeviceControl::placeImage(const QString &path, QString &error) {
    // A print of another size is cut around the finger or padded, never scaled: the scanner
    // sees 500 dpi, and so does the print.
    std::vector<std::uint8_t> pixels;
    QString why;
    if (!fpsim::loadPrintImage(path, pixels, why)) {
        error = QStringLiteral("cannot read the image: %1").arg(why);
        return false;
    }
    // A binary greyscale PGM: a text header with width, height and the largest value, then one
    // byte per pixel with nothing between the rows.
    QByteArray pgm =
        QStringLiteral("P5\n%1 %2\n255\n").arg(VSCANNER_WIDTH).arg(VSCANNER_HEIGHT).toLatin1();
    pgm.append(reinterpret_cast<const char *>(pixels.data()), int(pixels.size()));
    if (!write("scanner/image.pgm", pgm, error))
        return false;
    // The finger file points at the converted copy, which is written first so that it is there
    // when the new generation is seen. The user's own path appears just in the description.
    return writeFinger(
        QStringLiteral("image=%1\nwhat=the image %2\n")
            .arg(file("scanner/image.pgm"), oneLine(QFileInfo(path).absoluteFilePath())),
        error);
}

bool DeviceControl::liftFinger(QString &error) {
    return writeFinger(QString(), error);
}

long long DeviceControl::fingerGeneration() const {
    return generationOf("scanner/finger");
}

QString DeviceControl::fingerDescription() const {
    return valueOf(readText("scanner/finger"), "what");
}

// The file is read once, so the generation and the count come from the same text. A count of
// another generation belongs to an earlier finger: with generation=4 in the file and the finger at
// 5, the answer is -1, not the old count.
int DeviceControl::captures() const {
    const QString text = readText("scanner/captures");
    bool ok = false;
    const long long generation = valueOf(text, "generation").toLongLong(&ok);
    if (!ok || generation != fingerGeneration())
        return -1;
    return valueOf(text, "captures").toInt();
}
