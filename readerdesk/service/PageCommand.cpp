#include "PageCommand.h"

#include <QString>

namespace readerdesk {

namespace {

// A strict JSON reader (RFC 8259) for a page's message: it tells whether the text is one
// object and what its "type" says, keeping nothing else. Qt's own parser is not used on
// what a page sends: in Qt 5.15 it leaks the containers of a key given twice
// ({"a":[{}],"a":[{}]}), which a page could send at the rate of its commands for hours.
class Reader {
public:
    explicit Reader(const QByteArray &text) : m_p(text.constData()), m_end(m_p + text.size()) {}

    // The text is one object; `type` gets its last "type" member when that is a string.
    bool object(QByteArray *type, bool *typeIsText) {
        blanks();
        if (!at('{') || !objectBody(0, type, typeIsText))
            return false;
        blanks();
        return m_p == m_end;
    }

private:
    static constexpr int kDepthLimit = 64;

    bool at(char c) const { return m_p < m_end && *m_p == c; }
    void blanks() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool literal(const char *word) {
        for (; *word != '\0'; ++word, ++m_p)
            if (m_p == m_end || *m_p != *word)
                return false;
        return true;
    }

    // At '{': the members up to the closing '}'. At depth 0 the "type" member is kept.
    bool objectBody(int depth, QByteArray *type, bool *typeIsText) {
        ++m_p;
        blanks();
        if (at('}'))
            return ++m_p, true;
        for (;;) {
            blanks();
            QByteArray key;
            if (!at('"') || !string(&key))
                return false;
            blanks();
            if (!at(':'))
                return false;
            ++m_p;
            blanks();
            const bool isType = depth == 0 && key == "type";
            QByteArray text;
            bool isText = false;
            if (!value(depth, isType ? &text : nullptr, &isText))
                return false;
            if (isType) {
                *type = text;
                *typeIsText = isText;
            }
            blanks();
            if (at(','))
                ++m_p;
            else if (at('}'))
                return ++m_p, true;
            else
                return false;
        }
    }

    bool arrayBody(int depth) {
        ++m_p;
        blanks();
        if (at(']'))
            return ++m_p, true;
        for (;;) {
            blanks();
            bool isText = false;
            if (!value(depth, nullptr, &isText))
                return false;
            blanks();
            if (at(','))
                ++m_p;
            else if (at(']'))
                return ++m_p, true;
            else
                return false;
        }
    }

    // Any value; a string's decoded bytes go to `text` when it is given.
    bool value(int depth, QByteArray *text, bool *isText) {
        if (m_p == m_end)
            return false;
        *isText = false;
        switch (*m_p) {
        case '{': {
            QByteArray ignored;
            bool ignoredText = false;
            return depth + 1 < kDepthLimit && objectBody(depth + 1, &ignored, &ignoredText);
        }
        case '[':
            return depth + 1 < kDepthLimit && arrayBody(depth + 1);
        case '"': {
            QByteArray decoded;
            if (!string(&decoded))
                return false;
            *isText = true;
            if (text != nullptr)
                *text = decoded;
            return true;
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool digits() {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }
    bool number() {
        if (at('-'))
            ++m_p;
        if (at('0'))
            ++m_p;
        else if (!digits())
            return false;
        if (at('.')) {
            ++m_p;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-'))
                ++m_p;
            if (!digits())
                return false;
        }
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool unit(unsigned *code) {
        if (m_end - m_p < 4)
            return false;
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(*m_p++);
            if (h < 0)
                return false;
            *code = *code << 4 | unsigned(h);
        }
        return true;
    }

    // At '"': the string, its escapes decoded to UTF-8; valid UTF-8 only, no control byte.
    bool string(QByteArray *out) {
        ++m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"')
                return ++m_p, true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++m_p == m_end)
                    return false;
                const char e = *m_p++;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    out->append(e);
                    break;
                case 'b':
                    out->append('\b');
                    break;
                case 'f':
                    out->append('\f');
                    break;
                case 'n':
                    out->append('\n');
                    break;
                case 'r':
                    out->append('\r');
                    break;
                case 't':
                    out->append('\t');
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!unit(&code))
                        return false;
                    // A pair makes one character; a lone half is valid JSON, read as U+FFFD.
                    if (code >= 0xd800 && code < 0xdc00 && m_end - m_p >= 6 && m_p[0] == '\\' &&
                        m_p[1] == 'u') {
                        const char *back = m_p;
                        m_p += 2;
                        unsigned low = 0;
                        if (!unit(&low))
                            return false;
                        if (low >= 0xdc00 && low < 0xe000)
                            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                        else
                            m_p = back;
                    }
                    if (code >= 0xd800 && code < 0xe000)
                        code = 0xfffd;
                    out->append(QString::fromUcs4(&code, 1).toUtf8());
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            // One UTF-8 sequence, checked: no overlong form, no surrogate, nothing past U+10FFFF.
            int length = c < 0x80             ? 1
                         : (c & 0xe0) == 0xc0 ? 2
                         : (c & 0xf0) == 0xe0 ? 3
                         : (c & 0xf8) == 0xf0 ? 4
                                              : 0;
            if (length == 0 || m_end - m_p < length)
                return false;
            unsigned code = length == 1 ? c : c & (0x7f >> length);
            for (int i = 1; i < length; ++i) {
                const auto next = static_cast<unsigned char>(m_p[i]);
                if ((next & 0xc0) != 0x80)
                    return false;
                code = code << 6 | (next & 0x3f);
            }
            static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
                return false;
            out->append(m_p, length);
            m_p += length;
        }
        return false;
    }

    const char *m_p;
    const char *m_end;
};

} // namespace

PageCommand::Kind PageCommand::parse(const QByteArray &utf8) {
    QByteArray type;
    bool typeIsText = false;
    if (!Reader(utf8).object(&type, &typeIsText))
        return Bad;
    if (!typeIsText)
        return Unknown;
    if (type == "start")
        return Start;
    if (type == "stop")
        return Stop;
    if (type == "status")
        return Status;
    return Unknown;
}

} // namespace readerdesk
