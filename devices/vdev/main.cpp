// vdev: drives the virtual card reader and fingerprint scanner of a running station from
// another terminal, through the state directory they watch.
#include "Deck.h"
#include "DemoScenario.h"
#include "DeviceControl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: vdev card place <deck-id | file.card | file.json>\n"
    "       vdev card lift\n"
    "       vdev finger place holder <N>     finger N (1 or 2) of the card on the reader\n"
    "       vdev finger place other [n]      another person's finger (n: which one, 1..)\n"
    "       vdev finger place image <file>   a fingerprint image at 500 dpi (PNG, TIFF, PGM, ...;\n"
    "                                        up to 4096 x 4096 and 32 MiB), cut or padded to\n"
    "                                        256 x 360; each placement a fresh impression\n"
    "       vdev finger lift\n"
    "       vdev status\n"
    "       vdev demo [--pace seconds] [--loop]\n"
    "       vdev module [options]            a simulated card security module on a pty for\n"
    "                                        our module driver (vmodule --help)\n"
    "State directory: READERDESK_VDEV_DIR, else ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-<uid>.\n"
    "Deck: READERDESK_DECK_DIR; the installed vdev uses the installed deck, a built one the\n"
    "source tree's devices/deck.\n"
    "The cards and fingers are made up: the virtual devices are for training and\n"
    "demonstrations, never for verifying people.\n";

// fingerCommand() picks from this list with n % 5, so a change in its length needs a change there.
const char *const kFingerClasses[] = {"arch", "tented-arch", "left-loop", "right-loop", "whorl"};

// Exit code 2 means the command line was not understood; failure() gives 1 for a command that was
// understood but could not be carried out.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int failure(const QString &error) {
    std::fprintf(stderr, "vdev: %s\n", error.toUtf8().constData());
    return 1;
}

void say(const QString &text) {
    std::printf("%s\n", text.toUtf8().constData());
}

// Who has a device's folder open: the station, or the simulated module, which marks the
// reader folder as the station's kit reader does.
QString openBy(int pid) {
    // /proc/<pid>/exe is a link to the program file, and the part after its last slash is the
    // program's name. If the link cannot be read the name is empty, and the plain wording with the
    // pid is used.
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                                .symLinkTarget()
                                .section(QLatin1Char('/'), -1);
    return program == QLatin1String("vmodule")
               ? QStringLiteral("open by the simulated module (pid %1)").arg(pid)
               : QStringLiteral("open (pid %1)").arg(pid);
}

// Needs a usable state directory but no running station, so it can also show what was left there
// after a station closed.
int status(const DeviceControl &control, const Deck &deck) {
    say(QStringLiteral("virtual devices: the cards and fingers placed here are simulated "
                       "(training and demonstrations only)"));
    say(QStringLiteral("state directory: %1").arg(control.directory()));
    QString error;
    if (!control.usable(error))
        return failure(error);
    const int reader = control.readerStation(), scanner = control.scannerStation();
    if (reader == 0 && scanner == 0)
        say(QStringLiteral("station:         none running"));
    else
        say(QStringLiteral("station:         reader %1, scanner %2")
                .arg(reader ? openBy(reader) : QStringLiteral("closed"),
                     scanner ? openBy(scanner) : QStringLiteral("closed")));
    // The card counts as read when the generation the station took equals that of the placement:
    // placement 5 with 4 taken is "not read yet".
    DeckCard card;
    if (control.cardOnReader(card))
        say(QStringLiteral("card:            %1 (%2), placement %3, %4")
                .arg(card.id, card.cardPath)
                .arg(control.cardGeneration())
                .arg(control.takenGeneration() == control.cardGeneration()
                         ? QStringLiteral("read by the station")
                         : QStringLiteral("not read yet")));
    else
        say(QStringLiteral("card:            none"));
    const QString finger = control.fingerDescription();
    // -1 means that no count belongs to the current finger generation; the clause about captures
    // is then left out instead of showing a number.
    const int captures = control.captures();
    say(QStringLiteral("finger:          %1%2")
            .arg(finger.isEmpty() ? QStringLiteral("none") : finger,
                 captures >= 0
                     ? QStringLiteral(", %1 captures since the last place or lift").arg(captures)
                     : QString()));
    say(QStringLiteral("deck:            %1 (%2 cards)")
            .arg(deck.directory())
            .arg(deck.ids().size()));
    return 0;
}

// Takes the finger from the description of the card now on the reader, so a card must be placed
// first. The number is judged after the card is loaded, because the message names the card and how
// many fingers it has.
int placeHolderFinger(DeviceControl &control, const QString &number) {
    bool ok = false;
    const int n = number.toInt(&ok);
    DeckCard card;
    if (!control.cardOnReader(card))
        return failure(QStringLiteral("no card on the reader: place one first (vdev card place "
                                      "<id>)"));
    if (card.jsonPath.isEmpty())
        return failure(QStringLiteral("the card on the reader (%1) has no description beside it "
                                      "(%2.json) to take the holder's fingers from")
                           .arg(card.cardPath, card.id));
    if (card.fingers.isEmpty())
        return failure(QStringLiteral("card %1 carries no fingerprints").arg(card.id));
    // `ok` is false for a word that is no number. A card with one finger answers "N is 1", one
    // with two "N is 1 or 2". Past this test, n - 1 is a valid index.
    if (!ok || n < 1 || n > card.fingers.size())
        return failure(QStringLiteral("card %1 has %2 finger(s): N is 1%3")
                           .arg(card.id)
                           .arg(card.fingers.size())
                           .arg(card.fingers.size() > 1 ? QStringLiteral(" or 2") : QString()));
    const DeckFinger &finger = card.fingers[n - 1];
    QString error;
    // A finger with a print image is pressed on from that file; otherwise it is generated from
    // seed and class. placeImage() writes its own description, so `vdev status` then names the
    // image file and not the holder.
    if (!finger.image.isEmpty()) {
        if (!control.placeImage(finger.image, error))
            return failure(error);
        say(QStringLiteral("placed the holder's finger %1 of %2 (%3, the print %4)")
                .arg(n)
                .arg(card.id, fingerName(finger.code), finger.image));
        return 0;
    }
    // The same words go into the finger file and onto the terminal, so a later `vdev status`
    // repeats them.
    const QString what = QStringLiteral("the holder's finger %1 of %2 (%3, seed %4, %5)")
                             .arg(n)
                             .arg(card.id, fingerName(finger.code))
                             .arg(finger.seed)
                             .arg(finger.fingerClass);
    if (!control.placeLiveFinger(finger.seed, finger.fingerClass, what, error))
        return failure(error);
    say(QStringLiteral("placed %1").arg(what));
    return 0;
}

// `args` holds the words after "finger". value() gives an empty string for a missing index, so the
// words can be compared before their number is known.
int fingerCommand(DeviceControl &control, const QStringList &args) {
    QString error;
    if (args.value(0) == QLatin1String("lift") && args.size() == 1) {
        // The || stops at the first step that fails, so `error` holds that step's reason and
        // nothing is written unless the station is ready.
        if (!control.stationReady(true, error) || !control.liftFinger(error))
            return failure(error);
        say(QStringLiteral("finger lifted"));
        return 0;
    }
    if (args.value(0) != QLatin1String("place") || args.size() < 2)
        return usage();
    const QString kind = args.value(1);
    if (kind == QLatin1String("holder") && args.size() == 3) {
        if (!control.stationReady(true, error))
            return failure(error);
        return placeHolderFinger(control, args.value(2));
    }
    if (kind == QLatin1String("other") && args.size() <= 3) {
        // Starts as true because toInt() is not called when n is left out and the default 1 is
        // used.
        bool ok = true;
        const int n = args.size() == 3 ? args.value(2).toInt(&ok) : 1;
        if (!ok || n < 1)
            return usage();
        if (!control.stationReady(true, error))
            return failure(error);
        const QString what = QStringLiteral("another person's finger %1").arg(n);
        // The same n gives the same seed and class each time, so a person can be shown again: n =
        // 7 is seed 900007 with class 7 % 5 = 2, left-loop.
        if (!control.placeLiveFinger(900000u + static_cast<unsigned>(n),
                                     QString::fromLatin1(kFingerClasses[n % 5]), what, error))
            return failure(error);
        say(QStringLiteral("placed %1").arg(what));
        return 0;
    }
    if (kind == QLatin1String("image") && args.size() == 3) {
        if (!control.stationReady(true, error) || !control.placeImage(args.value(2), error))
            return failure(error);
        say(QStringLiteral("placed the image %1").arg(args.value(2)));
        return 0;
    }
    // Reached by an unknown kind and by a known one with the wrong number of words, such as
    // "holder" without its N.
    return usage();
}

int cardCommand(DeviceControl &control, const Deck &deck, const QStringList &args) {
    QString error;
    if (args.value(0) == QLatin1String("lift") && args.size() == 1) {
        if (!control.stationReady(false, error) || !control.liftCard(error))
            return failure(error);
        say(QStringLiteral("card lifted"));
        return 0;
    }
    if (args.value(0) != QLatin1String("place") || args.size() != 2)
        return usage();
    DeckCard card;
    // The deck is searched before the station is looked for, so a mistyped id is reported even
    // when no station runs.
    if (!deck.find(args.value(1), card, error))
        return failure(error);
    if (!control.stationReady(false, error) || !control.placeCard(card, error))
        return failure(error);
    say(QStringLiteral("placed %1 (%2)").arg(card.id, card.cardPath));
    return 0;
}

int demoCommand(DeviceControl &control, const Deck &deck, const QStringList &args) {
    // Seconds; --pace replaces it with a value from 0 to 60, where a number outside gives the
    // usage text.
    double pace = 3.0;
    bool loop = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--loop")) {
            loop = true;
        } else if (args[i] == QLatin1String("--pace") && i + 1 < args.size()) {
            bool ok = false;
            // ++i takes the next word as the value, so the loop does not see it as an option. A
            // --pace at the very end has no value and falls to the last branch.
            pace = args[++i].toDouble(&ok);
            if (!ok || pace < 0 || pace > 60)
                return usage();
        } else {
            return usage();
        }
    }
    // Set before the scenario starts, so that Ctrl+C lets it lift what it placed instead of ending
    // the process with a card still on the reader. The lambdas capture nothing, which lets them
    // serve as plain signal handlers.
    std::signal(SIGINT, [](int) { DemoScenario::interrupt(); });
    std::signal(SIGTERM, [](int) { DemoScenario::interrupt(); });
    // The scenario keeps references to `control` and `deck`; both live in main() until run() has
    // returned.
    return DemoScenario(control, deck, pace, loop).run();
}

// The simulated module is a program of its own beside vdev; cards placed with `vdev card`
// reach it through the same state directory.
int moduleCommand(const QStringList &args) {
    const QByteArray program =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/vmodule")).toLocal8Bit();
    // Owns the bytes that `argv` points into, so it must stay alive and unchanged from the second
    // loop until execv().
    std::vector<QByteArray> words{program};
    for (const QString &arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    // Reached just when execv() fails. On success vmodule replaces this process, keeping its pid
    // and terminal, and the exit code is vmodule's own.
    return failure(
        QStringLiteral("cannot run %1: %2")
            .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

int main(int argc, char **argv) {
    // Must exist before arguments() here and applicationDirPath() in moduleCommand() are called.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("help")) {
        // Help that was asked for is a result: standard output and exit code 0. A bare `vdev` is a
        // mistake: standard error and 2. Just the first word is tested, so `vdev module --help`
        // reaches vmodule.
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    // This just stores the path; the commands that use the directory check it themselves, so an
    // unusable one does not stop `vdev module` here.
    DeviceControl control(DeviceControl::defaultDirectory());
    const Deck deck(Deck::defaultDirectory());
    // Removes the command from `args`, so index 0 in the functions below is the word after it.
    const QString command = args.takeFirst();
    if (command == QLatin1String("card"))
        return cardCommand(control, deck, args);
    if (command == QLatin1String("finger"))
        return fingerCommand(control, args);
    // status takes no further words; with one it matches nothing below and ends in the usage text.
    if (command == QLatin1String("status") && args.isEmpty())
        return status(control, deck);
    if (command == QLatin1String("demo"))
        return demoCommand(control, deck, args);
    if (command == QLatin1String("module"))
        return moduleCommand(args);
    return usage();
}
