// Every library of the virtual device kit says that it is one, so that a station that has
// loaded it, from whatever directory, knows it is not on real devices and says so. Real
// device libraries have no such entry; the station looks it up by this name alone and binds
// none of its device entries differently.
extern "C" __attribute__((visibility("default"))) const char *ReaderDesk_VirtualDevice() {
    return "ReaderDesk virtual " VDEV_KIND;
}
