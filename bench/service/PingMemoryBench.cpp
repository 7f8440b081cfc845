// The reader service's memory under pings from pages that do not read: Qt answers every
// ping itself, into the page's backlog. Clients (threads of raw sockets, never reading)
// open the service, send masked pings of 125 bytes as fast as the connection takes them,
// and open it again once dropped, until 1 GiB of pings has been sent in all. Prints the
// process's resident size before, its peak (VmHWM) and after, and the growth.
//
//   readerdesk-bench-service-memory [--gib G] [--pages N]     (defaults 1 GiB, 1 page)
#include "BenchReport.h"

#include <service/ReaderService.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const QString kOrigin = QStringLiteral("https://counter.example.com");

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char *field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// One page's life after life: open, ping until dropped; returns the bytes sent.
void pinger(quint16 port, std::atomic<qint64> *left, std::atomic<int> *connections) {
    const std::string head = "GET /v1/station HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\nOrigin: " +
                             kOrigin.toStdString() + "\r\n\r\n";
    std::string burst;
    for (int i = 0; i < 512; ++i) {
        burst += char(0x89);
        burst += char(0x80 | 125);
        burst += std::string(4, '\0'); // a zero mask
        burst += std::string(125, 'p');
    }
    while (left->load() > 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
            ::close(fd);
            continue;
        }
        ++*connections;
        while (left->load() > 0) {
            const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break; // dropped
            left->fetch_sub(n);
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    double gib = 1.0;
    int pages = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--gib") == 0)
            gib = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pages") == 0)
            pages = std::atoi(argv[i + 1]);
    }
    readerdesk::ServiceSettings settings;
    settings.origins = QStringList{kOrigin};
    {
        QTcpServer probe; // a port free on 127.0.0.1 just now (and, as a rule, on [::1])
        probe.listen(QHostAddress::LocalHost, 0);
        settings.port = probe.serverPort();
    }
    readerdesk::ReaderService service(settings, readerdesk::StationState{true, true, false});
    service.setNotifier([](const QString &) {});
    if (!service.listen()) {
        std::fprintf(stderr, "readerdesk-bench-service-memory: the service does not listen\n");
        return 1;
    }
    // Settled first: the service's own start-up is not what is measured.
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    app.exec();
    const double before = statusMiB("VmRSS");
    const double beforePeak = statusMiB("VmHWM");

    const qint64 total = qint64(gib * 1024 * 1024 * 1024);
    std::atomic<qint64> left{total};
    std::atomic<int> connections{0};
    std::atomic<int> running{pages};
    const double start = bench::monotonicSeconds();
    std::vector<std::thread> clients;
    for (int i = 0; i < pages; ++i)
        clients.emplace_back([&] {
            pinger(settings.port, &left, &connections);
            --running;
        });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (running.load() == 0)
            app.quit();
    });
    poll.start(50);
    app.exec();
    for (std::thread &client : clients)
        client.join();
    const double elapsed = bench::monotonicSeconds() - start;
    // What is left queued goes with the dropped pages.
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    app.exec();
    const double peak = statusMiB("VmHWM");
    const double after = statusMiB("VmRSS");
    service.shutdown();

    const std::string conditions =
        bench::format("%.2f GiB of 125-byte pings, ",
                      double(total - std::max<qint64>(left, 0)) / (1024.0 * 1024 * 1024)) +
        std::to_string(pages) + " page(s) at a time that never read, " +
        std::to_string(connections.load()) + " connections dropped and opened again, " +
        bench::format("%.1f s", elapsed);
    bench::printRow("service memory growth under pings (peak RSS - RSS before)",
                    bench::format("%.1f MiB", std::max(peak, beforePeak) - before), "<= 64 MiB",
                    bench::met(std::max(peak, beforePeak) - before <= 64.0), conditions);
    bench::printRow("service RSS before / peak / after",
                    bench::format("%.1f", before) + bench::format(" / %.1f", peak) +
                        bench::format(" / %.1f MiB", after),
                    "-", "-", conditions);
    return 0;
}
