// The helper readerdesk-listen, run without privilege on a settings file of the test's
// own: it hands over both listening sockets or refuses, and the station's side keeps only
// sockets that are what it asked for.
#include "Emulation.h"
#include "service/ListenChannel.h"
#include "service/LoopbackListeners.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using namespace readerdesk;

const QString kHelper = QStringLiteral(READERDESK_LISTEN_HELPER);

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ListenHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        settings = dir.filePath(QStringLiteral("readerdesk"));
        qputenv(listen::kSettingsVariable, QFile::encodeName(settings));
    }
    void write(const QByteArray &text, mode_t mode = 0644) {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ::chmod(QFile::encodeName(settings).constData(), mode);
    }
    QByteArray portLine() const { return "READERDESK_SERVICE_PORT=" + QByteArray::number(port); }

    QTemporaryDir dir;
    QString settings;
    quint16 port = freePort();
};

bool connects(const QHostAddress &address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(5000);
}

TEST_F(ListenHelperTest, HandsOverBothListeningSockets) {
    write("# the station's settings\nREADERDESK_DEVICE_DIR=/usr/lib/readerdesk/moduledriver\n"
          "READERDESK_SERVICE_PORT=1\n\t" +
          portLine() + " \n");
    const HelperListeners got = listenersFromHelper(kHelper, port);
    ASSERT_EQ(got.outcome, HelperListeners::Taken) << got.why.toStdString();
    QTcpServer v4, v6;
    ASSERT_TRUE(v4.setSocketDescriptor(got.ipv4));
    ASSERT_TRUE(v6.setSocketDescriptor(got.ipv6));
    EXPECT_EQ(v4.serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(v6.serverAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_TRUE(connects(QHostAddress::LocalHost, port));
    EXPECT_TRUE(connects(QHostAddress::LocalHostIPv6, port));
    EXPECT_TRUE(v4.waitForNewConnection(5000));
    EXPECT_TRUE(v6.waitForNewConnection(5000));
    // Quoted digits are the plain form too.
    v4.close();
    v6.close();
    write("READERDESK_SERVICE_PORT=\"" + QByteArray::number(port) + "\"\n");
    const HelperListeners quoted = listenersFromHelper(kHelper, port);
    EXPECT_EQ(quoted.outcome, HelperListeners::Taken) << quoted.why.toStdString();
    ::close(quoted.ipv4);
    ::close(quoted.ipv6);
}

// Whatever the launcher might read otherwise, or a file others could have written: no
// socket, and why.
TEST_F(ListenHelperTest, RefusesSettingsItCannotTrust) {
    const struct {
        const char *what;
        QByteArray text;
        mode_t mode;
        const char *why;
    } cases[] = {
        {"group may write it", portLine(), 0664, "may be written by users other than root"},
        {"anyone may write it", portLine(), 0646, "may be written by users other than root"},
        {"a command", "READERDESK_SERVICE_PORT=$(id -u)", 0644, "line 1 sets"},
        {"a comment after it", portLine() + " # the port", 0644, "line 1 sets"},
        {"exported", "export " + portLine(), 0644, "line 1 sets"},
        {"two on a line", "X=1; " + portLine(), 0644, "line 1 sets"},
        {"not a port", "\nREADERDESK_SERVICE_PORT=65536", 0644, "line 2 sets"},
        {"zero", "READERDESK_SERVICE_PORT=0", 0644, "line 1 sets"},
        {"empty", "READERDESK_SERVICE_PORT=", 0644, "line 1 sets"},
        {"unbalanced quotes", "READERDESK_SERVICE_PORT=\"1011'", 0644, "line 1 sets"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text, c.mode);
        const HelperListeners got = listenersFromHelper(kHelper, port);
        EXPECT_EQ(got.outcome, HelperListeners::Refused);
        EXPECT_TRUE(got.why.contains(QLatin1String(c.why))) << got.why.toStdString();
        EXPECT_EQ(got.ipv4, -1);
        EXPECT_FALSE(connects(QHostAddress::LocalHost, port));
    }
    // A directory above it that others may write (not sticky): the file could be swapped.
    write(portLine());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const HelperListeners above = listenersFromHelper(kHelper, port);
    EXPECT_EQ(above.outcome, HelperListeners::Refused);
    EXPECT_TRUE(above.why.contains(dir.path() + " may be written")) << above.why.toStdString();
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    // Missing.
    QFile::remove(settings);
    EXPECT_EQ(listenersFromHelper(kHelper, port).outcome, HelperListeners::Refused);
}

// The port taken on one address: neither socket comes, and the station hears it is in use.
TEST_F(ListenHelperTest, PortTakenOnEitherAddress) {
    write(portLine());
    for (const QHostAddress &taken :
         {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)}) {
        SCOPED_TRACE(taken.toString().toStdString());
        QTcpServer impostor;
        ASSERT_TRUE(impostor.listen(taken, port));
        const HelperListeners got = listenersFromHelper(kHelper, port);
        EXPECT_EQ(got.outcome, HelperListeners::InUse) << got.why.toStdString();
        EXPECT_TRUE(got.why.contains(QStringLiteral("is in use"))) << got.why.toStdString();
    }
}

// The station keeps only what it asked for: sockets of another port are closed.
TEST_F(ListenHelperTest, SocketsOfAnotherPortAreNotTaken) {
    write(portLine());
    const quint16 other = port == 65535 ? port - 1 : port + 1;
    const HelperListeners got = listenersFromHelper(kHelper, other);
    EXPECT_EQ(got.outcome, HelperListeners::Refused);
    EXPECT_TRUE(got.why.contains(QStringLiteral("not on 127.0.0.1 port %1").arg(other)))
        << got.why.toStdString();
    EXPECT_FALSE(connects(QHostAddress::LocalHost, port));

    // A helper that is not there, or that this user may not run.
    EXPECT_EQ(listenersFromHelper(dir.filePath("missing"), port).outcome, HelperListeners::Refused);
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QFile::copy(kHelper, locked));
    // No x bit at all: not even root may run it (as a user outside the group readerdesk).
    ::chmod(QFile::encodeName(locked).constData(), 0600);
    if (readerdesk::test::emulated()) {
        // qemu-user starts the emulated station's children itself and reports a refused
        // exec as any other failure: the outcome is still no sockets.
        std::cout << "emulated: a helper this user may not run is only checked as refused\n";
        EXPECT_NE(listenersFromHelper(locked, port).outcome, HelperListeners::Taken);
    } else {
        EXPECT_EQ(listenersFromHelper(locked, port).outcome, HelperListeners::NotAllowed);
    }
}

// Started by anything but the station (no socket pair as descriptor 3), it does nothing.
TEST_F(ListenHelperTest, RefusesToRunWithoutTheStationsChannel) {
    write(portLine());
    const std::string command = "'" + kHelper.toStdString() + "' 3</dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
    EXPECT_FALSE(connects(QHostAddress::LocalHost, port));
}

} // namespace
