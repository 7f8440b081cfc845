# Cross-building for arm64 (aarch64) on Debian with its multiarch packages:
# crossbuild-essential-arm64 and the :arm64 development packages (scripts/setup --arch arm64).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
# Programs built here run under qemu-user: CTest starts the tests through
# CMAKE_CROSSCOMPILING_EMULATOR, and the tests start our other programs through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# umockdev's development files and preload library, which cannot be installed for arm64 beside
# the amd64 ones, are unpacked by scripts/setup into a sysroot of their own.
set(READERDESK_ARM64_SYSROOT /opt/readerdesk/arm64-sysroot CACHE PATH
    "Unpacked arm64 packages that cannot be installed beside their amd64 variants")

# Only arm64 libraries and headers: the multiarch directories of the system, then the sysroot.
# Programs (moc, rcc, uic, pkg-config) are the build machine's.
set(CMAKE_FIND_ROOT_PATH / ${READERDESK_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig:${READERDESK_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# No binfmt registration is assumed (nor made): arm64 programs run as arguments of qemu-aarch64.
# Their dynamic loader and C library are both libc6:arm64's, from the multiarch directories.
# Not the cross toolchain's /usr/aarch64-linux-gnu (qemu's -L): its loader is of another glibc
# build than the multiarch libc.so.6 the programs' libraries pull in, and the two together
# hang in the first pthread_create.
find_program(READERDESK_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${READERDESK_QEMU_AARCH64})
