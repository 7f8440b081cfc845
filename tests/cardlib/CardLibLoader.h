// Loads libQRV_CARDLIB.so inside a test, so that what its binding writes while the
// library initialises can be caught: through a message handler, or from stderr.
#pragma once

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace cardlib_test {

// Opens the library at run time and fills a table of function pointers, with Qt's messages or the
// stderr descriptor redirected just for the load. Each public loader sets up its capture, runs the
// shared load step, puts the previous output back and returns what was caught. The dlopen handle
// is never closed, so the pointers stay usable; a later load in the same process therefore finds
// the library already initialised and catches nothing from its static initialisers.
struct CardLibApi {
    bool (*readerInit)(int) = nullptr;
    int (*readIdCard)(int) = nullptr;
    int (*readerFree)(int) = nullptr;
    int (*get)() = nullptr;
    int (*getCertificatesType)() = nullptr;
    bool (*getName)(char *, int) = nullptr;
};

struct LoggedMessage {
    QtMsgType type;
    std::string text;
    bool hasContext;
};

class CardLibLoader {
public:
    // Loads the library with a message handler installed; returns what it logged.
    static std::vector<LoggedMessage> loadCatchingMessages(CardLibApi &api) {
        messages().clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                messages().push_back(LoggedMessage{type, text.toStdString(),
                                                   context.file != nullptr || context.line != 0 ||
                                                       context.function != nullptr});
            });
        load(api);
        qInstallMessageHandler(previous);
        return messages();
    }

    // Loads the library with Qt's own message output; returns what went to stderr.
    static std::string loadCatchingStderr(CardLibApi &api) {
        // Flushed before the switch so that text buffered earlier goes to the real stderr, and
        // again after the load so that the library's own text reaches the file before descriptor 2
        // is put back.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file, 0);
        ::dup2(file, 2);
        ::close(file);
        load(api);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::ifstream in("stderr.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    // The message handler must be a plain function pointer, so its lambda cannot capture; this
    // static list is where it leaves the messages.
    static std::vector<LoggedMessage> &messages() {
        static std::vector<LoggedMessage> list;
        return list;
    }

    template <typename Fn>
    static void resolve(void *handle, const char *name, Fn &fn) {
        fn = reinterpret_cast<Fn>(::dlsym(handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    // A failed ASSERT returns from this function or from resolve() only, not from the test, so
    // pointers not resolved stay null in a fresh api.
    static void load(CardLibApi &api) {
        void *handle = ::dlopen(QRV_CARDLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        resolve(handle, "QRV_ReaderInit", api.readerInit);
        resolve(handle, "QRV_ReadIDCard", api.readIdCard);
        resolve(handle, "QRV_ReaderFree", api.readerFree);
        resolve(handle, "QRV_Get", api.get);
        resolve(handle, "QRV_GetCertificatesType", api.getCertificatesType);
        resolve(handle, "QRV_GetName", api.getName);
    }
};

} // namespace cardlib_test
