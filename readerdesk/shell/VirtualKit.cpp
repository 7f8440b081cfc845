#include "VirtualKit.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QWidget>

#include <dlfcn.h>

namespace readerdesk {

namespace {
// The libraries by the names the bindings load them under.
constexpr const char *kDeviceLibraries[] = {"libsdtapi_x64.so", "libID_FprCap.so", "libID_Fpr.so",
                                            "libDLL_File.so"};
constexpr const char *kMarkEntry = "ReaderDesk_VirtualDevice";
} // namespace

QStringList virtualDevices() {
    QStringList found;
    for (const char *library : kDeviceLibraries) {
        // RTLD_NOLOAD: a handle only to a library that is loaded already.
        void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;
        if (dlsym(handle, kMarkEntry) != nullptr)
            found << QString::fromLatin1(library);
        dlclose(handle);
    }
    return found;
}

void markVirtualKit(QWidget *window, const QStringList &devices) {
    qDebug().noquote() << "virtual devices:" << devices.join(QLatin1Char(' '))
                       << "(cards and fingers are simulated; not for verifying people)";
    window->setWindowTitle(window->windowTitle() + QStringLiteral(" [虚拟设备]"));
    auto *mark = new QLabel(
        QStringLiteral("虚拟设备：证件和指纹均为模拟，仅供培训和演示，不能用于核验身份"), window);
    mark->setObjectName(QStringLiteral("virtualKitMark"));
    mark->setAlignment(Qt::AlignCenter);
    // White on red at the window's own weight: a bold CJK face would be one more font engine
    // held for the life of the window (about 1.4 MiB of heap).
    mark->setStyleSheet(QStringLiteral("background-color: rgb(200, 0, 0); color: rgb(255, 255, "
                                       "255); padding: 4px;"));
    if (auto *box = qobject_cast<QBoxLayout *>(window->layout()))
        box->insertWidget(0, mark);
}

} // namespace readerdesk
