// The local reader service in the station on the virtual devices, one process, set up as
// main() sets it up, with one page connected (a WebSocket client on a thread of its own):
//  1. how long after the window painted a card the page has it: from the end of the first
//     repaint of the window after the card display to the page's receipt of the card
//     object (fields and the photo as PNG); median, p90 and maximum over the cards;
//  2. idle cost: processor time of the whole process while polling with no card, with the
//     service off (nothing made) and with the service on and one page connected, rounds
//     interleaved so that both see the same machine.
//
//   readerdesk-bench-service [--cards N] [--idle-seconds S]
//   (defaults 50 cards, 20 s each idle figure)
#include "BenchCards.h"
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkDir.h"

#include <service/ReaderServiceHost.h>
#include <service/ServiceMessages.h>
#include <shell/IDReaderN.h>
#include <shell/LogMessageHandler.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const QString kOrigin = QStringLiteral("http://127.0.0.1:8080");

void fail(const std::string &what) {
    std::fprintf(stderr, "readerdesk-bench-service: %s\n", what.c_str());
    std::exit(1);
}

using bench::runFor;

bool runUntil(const std::function<bool()> &done, int timeoutMs) {
    const double end = bench::monotonicSeconds() + timeoutMs / 1000.0;
    while (!done()) {
        if (bench::monotonicSeconds() > end)
            return false;
        runFor(2);
    }
    return true;
}

double idleShare(int seconds) {
    const double c0 = bench::processCpuSeconds(), w0 = bench::monotonicSeconds();
    runFor(seconds * 1000);
    return 100.0 * (bench::processCpuSeconds() - c0) / (bench::monotonicSeconds() - w0);
}

// Marks the end of the first repaint of the window after a card was shown.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        const bool handled = QApplication::notify(receiver, event);
        if (pending && bench::isWindowRepaint(receiver, event, window)) {
            pending = false;
            paintedAt = bench::monotonicSeconds();
        }
        return handled;
    }

    QWidget *window = nullptr;
    bool pending = false;
    double paintedAt = 0.0;
};

// The page: a WebSocket client on its own thread, noting when each card arrives.
class Page : public QObject {
public:
    explicit Page(quint16 port) {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(this, [this, port] {
            m_socket = new QWebSocket(kOrigin, QWebSocketProtocol::VersionLatest, this);
            connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &t) {
                const double at = bench::monotonicSeconds();
                const QJsonObject object = QJsonDocument::fromJson(t.toUtf8()).object();
                const QString type = object.value(QStringLiteral("type")).toString();
                std::lock_guard<std::mutex> lock(m_lock);
                if (type == QLatin1String("hello"))
                    m_connected = true;
                else if (type == QLatin1String("card"))
                    m_cards.push_back(at);
            });
            m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/station").arg(port)));
        });
    }
    ~Page() override {
        QMetaObject::invokeMethod(
            this, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool connected() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_connected;
    }
    std::vector<double> cards() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_cards;
    }

private:
    QThread m_thread;
    QWebSocket *m_socket = nullptr;
    std::mutex m_lock;
    bool m_connected = false;
    std::vector<double> m_cards;
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char **argv) {
    int cards = 50, idleSeconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc)
            cards = std::max(5, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = std::max(1, std::atoi(argv[++i]));
        else
            fail("usage: readerdesk-bench-service [--cards N] [--idle-seconds S]");
    }
    bench::WorkDir workDir;
    const std::vector<bench::BenchCard> plain = bench::makeBenchCards(false);

    BenchApplication app(argc, argv);
    qInstallMessageHandler(LogMessageHandler);
    IDReaderN window(nullptr);
    app.window = &window;
    if (!bench::showStationWindow(window))
        fail("the window was not shown");
    auto *readButton = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    if (readButton == nullptr)
        fail("the window has no Read button");

    readerdesk::ServiceSettings settings;
    settings.origins = QStringList{kOrigin};
    settings.port = freePort();
    std::unique_ptr<readerdesk::ReaderServiceHost> host;
    std::unique_ptr<Page> page;
    const auto serviceOn = [&] {
        host = readerdesk::ReaderServiceHost::start(window, settings, [](const QString &) {});
        if (!host)
            fail("the service does not listen");
        page = std::make_unique<Page>(settings.port);
        if (!runUntil([&] { return page->connected(); }, 10000))
            fail("the page did not connect");
    };
    const auto serviceOff = [&] {
        page.reset();
        host.reset();
    };

    // 2. Idle, polling with no card: off, on with a page, off, on with a page.
    readButton->click();
    runFor(1000);
    std::vector<double> off, on;
    for (int round = 0; round < 2; ++round) {
        off.push_back(idleShare(idleSeconds));
        serviceOn();
        runFor(1000);
        on.push_back(idleShare(idleSeconds));
        serviceOff();
        runFor(500);
    }
    const double idleOff = (off[0] + off[1]) / 2, idleOn = (on[0] + on[1]) / 2;

    readerdesk::ShownCard lastCard;
    // 1. Cards: a resident card and a permit, neither with fingerprints, in turn.
    serviceOn();
    QObject::connect(
        &window.stationEvents(), &readerdesk::StationEvents::cardShown, &window,
        [&](const readerdesk::ShownCard &card) {
            app.pending = true;
            lastCard = card;
        },
        Qt::DirectConnection);
    std::vector<double> after;
    for (int i = 0; i < cards; ++i) {
        const size_t received = page->cards().size();
        app.paintedAt = 0.0;
        if (!bench::placeCard(plain[size_t(i % 2)]))
            fail("the reader refuses a card");
        if (!runUntil([&] { return app.paintedAt > 0.0 && page->cards().size() > received; },
                      10000))
            fail("a card did not reach the page");
        after.push_back(page->cards().back() - app.paintedAt);
    }
    serviceOff();
    // The service's own work for a card, on its thread: the object with the photo as PNG.
    std::vector<double> encode;
    for (int i = 0; i < 50; ++i) {
        const double c0 = bench::threadCpuSeconds();
        const QByteArray text = readerdesk::messages::text(readerdesk::messages::card(lastCard));
        encode.push_back(bench::threadCpuSeconds() - c0);
        if (text.isEmpty())
            fail("no card object");
    }
    const size_t cardBytes =
        readerdesk::messages::text(readerdesk::messages::card(lastCard)).size();

    bench::printRow("Service: a card at the page after the window painted it",
                    bench::format("%.2f ms median", bench::quantile(after, 0.5) * 1e3) +
                        bench::format(", p90 %.2f ms", bench::quantile(after, 0.9) * 1e3) +
                        bench::format(", max %.2f ms", bench::quantile(after, 1.0) * 1e3),
                    "<= 20 ms median", bench::met(bench::quantile(after, 0.5) <= 0.020),
                    std::to_string(cards) +
                        " cards (resident card and permit in turn, photo as PNG), one page on "
                        "its own thread; from the end of the window's repaint to the page's "
                        "receipt; negative: the page had it before the repaint ended");
    bench::printRow("Service: processor time of a card object",
                    bench::format("%.0f us median", bench::quantile(encode, 0.5) * 1e6) +
                        bench::format(" (%.0f bytes)", double(cardBytes)),
                    "-", "-",
                    "fields and the 102 x 126 photo as a PNG data URL, as the service thread "
                    "makes it for each card; thread processor clock, 50 runs");
    bench::printRow("Service idle: off",
                    bench::format("%.3f %% of one core", idleOff) +
                        bench::format(" (rounds %.3f", off[0]) + bench::format(", %.3f)", off[1]),
                    "as the station's idle (row 3)", "-",
                    "polling with no card, nothing of the service made; whole process, "
                    "processor clock over " +
                        std::to_string(idleSeconds) + " s a round");
    bench::printRow("Service idle: one page connected, above off",
                    bench::format("%+.3f %% of one core", idleOn - idleOff) +
                        bench::format(" (on: rounds %.3f", on[0]) + bench::format(", %.3f)", on[1]),
                    "<= 0.1 %", bench::met(idleOn - idleOff <= 0.1),
                    "the same, with the service listening and one page connected (its thread "
                    "in the process), rounds interleaved with off");
    return 0;
}
