// Fuzz target: the gate in front of the WebSocket handshake on arbitrary bytes from a
// connection (the first two bytes choose the service's port). headLength finds the head's
// end or says it cannot be one; judge lets in only a GET of /v1/station over HTTP/1.1
// from a listed origin to the loopback at the port, with no control byte in it, and every
// refusal has a status the gate answers with and a reason; what it logs of the origin is
// printable and short.
#include "service/HandshakeGate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "handshake gate fuzz: %s\n", what);
    std::abort();
}

bool printable(const QString &text) {
    if (text.size() > 200)
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    using readerdesk::HandshakeGate;
    if (size < 2)
        return 0;
    const quint16 port = static_cast<quint16>(data[0] << 8 | data[1]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<int>(size - 2));
    static const QStringList kOrigins{QStringLiteral("http://127.0.0.1:800"),
                                      QStringLiteral("https://counter.example.com")};
    const HandshakeGate gate(kOrigins, port);

    const int length = HandshakeGate::headLength(bytes);
    const int end = bytes.indexOf("\r\n\r\n");
    if (length > 0) {
        if (length > HandshakeGate::kHeadLimit || end + 4 != length)
            fail("a head that does not end at its first empty line");
    } else if (length == 0) {
        if (bytes.size() >= HandshakeGate::kHeadLimit || end >= 0)
            fail("waits for more of a head that is complete or too long");
    } else if (length != -1 || (end >= 0 && end + 4 <= HandshakeGate::kHeadLimit)) {
        fail("refuses a head within the limit");
    }
    // Judged as it comes, whether whole or not.
    const HandshakeGate::Verdict verdict = gate.judge(length > 0 ? bytes.left(length) : bytes);
    if (!printable(verdict.origin))
        fail("an origin for the log that is not printable");
    if (verdict.allowed) {
        const QByteArray head = length > 0 ? bytes.left(length) : bytes;
        if (verdict.status != 0 || !verdict.reason.isEmpty())
            fail("allowed with a refusal");
        if (!head.startsWith("GET /v1/station HTTP/1.1"))
            fail("allowed another request line");
        if (!kOrigins.contains(verdict.origin))
            fail("allowed an origin not listed");
        for (int i = 0; i < head.size(); ++i) {
            const auto c = static_cast<unsigned char>(head[i]);
            const bool lineEnd = c == '\r' && i + 1 < head.size() && head[i + 1] == '\n';
            if (((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) && !lineEnd && c != '\r')
                fail("allowed a control byte");
            if (c == '\r' && !lineEnd && i + 1 != head.size())
                fail("allowed a bare CR");
        }
    } else {
        if (verdict.reason.isEmpty())
            fail("refused without a reason");
        if (verdict.status != 400 && verdict.status != 403 && verdict.status != 404 &&
            verdict.status != 426)
            fail("refused with a status the gate does not answer with");
        const QByteArray answer = HandshakeGate::refusal(verdict.status);
        if (!answer.startsWith("HTTP/1.1 " + QByteArray::number(verdict.status) + ' ') ||
            !answer.endsWith("\r\n\r\n") || answer.indexOf("\r\n\r\n") != answer.size() - 4)
            fail("a refusal that is not one whole answer");
    }
    return 0;
}
