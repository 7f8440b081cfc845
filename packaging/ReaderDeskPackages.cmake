# CPack: one Debian package per install component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME readerdesk)
set(CPACK_PACKAGE_VENDOR "ReaderDesk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ReaderDesk maintainers <maintainers@users.noreply.c-seed-16a38b89.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/out CACHE PATH "Where cpack writes the packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL readerdesk readerdesk-virtual-devices)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the ELF files themselves (Qt 5, libstdc++, OpenJPEG ...);
# our own two libraries sit beside the program and are found through $ORIGIN.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/bin)

set(debian ${CMAKE_CURRENT_SOURCE_DIR}/debian)

# readerdesk: the CJK fonts its style sheets are mapped to, fontconfig for the aliases.
set(CPACK_DEBIAN_READERDESK_PACKAGE_NAME readerdesk)
# adduser and libcap2-bin: the group readerdesk and the listening helper's capability, made
# when the package is configured.
set(CPACK_DEBIAN_READERDESK_PACKAGE_DEPENDS "fonts-noto-cjk, fontconfig, adduser, libcap2-bin")
# The virtual devices are never pulled in: a station verifies people only on real devices
# unless an administrator names the kit. Refusals of the launcher reach a desktop user as a
# notification. The fingerprint scanner adapter (/usr/lib/readerdesk/libfprint) loads
# libfprint at run time, so only a recommendation names it.
set(CPACK_DEBIAN_READERDESK_PACKAGE_RECOMMENDS "libnotify-bin, libfprint-2-2")
set(CPACK_DEBIAN_READERDESK_PACKAGE_SUGGESTS "readerdesk-virtual-devices")
set(CPACK_COMPONENT_READERDESK_DESCRIPTION
    "identity document reader station\n\
ReaderDesk reads Chinese identity documents (resident identity card, Hong\n\
Kong, Macao and Taiwan residence permit, foreigner's permanent residence\n\
card) through a card reader, shows the holder's fields and photo, and checks\n\
the holder's live fingerprint against the templates on the card. The device\n\
libraries are loaded from the directories named in /etc/default/readerdesk:\n\
by default the station's own card security module driver for the reader and\n\
/usr/lib/readerdesk/vendor for a maker's photo, scanner and algorithm\n\
libraries.")
set(CPACK_DEBIAN_READERDESK_PACKAGE_CONTROL_EXTRA
    ${debian}/readerdesk/conffiles ${debian}/readerdesk/postinst ${debian}/readerdesk/postrm)
install(FILES ${debian}/readerdesk/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME readerdesk COMPONENT readerdesk)
set(CPACK_DEBIAN_READERDESK_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# readerdesk-virtual-devices: stand-ins for the reader, photo decoder, scanner and algorithm.
set(CPACK_DEBIAN_READERDESK-VIRTUAL-DEVICES_PACKAGE_NAME readerdesk-virtual-devices)
set(CPACK_DEBIAN_READERDESK-VIRTUAL-DEVICES_PACKAGE_DEPENDS "readerdesk (= ${PROJECT_VERSION}-1)")
set(CPACK_COMPONENT_READERDESK-VIRTUAL-DEVICES_DESCRIPTION
    "virtual devices for ReaderDesk training and demonstrations\n\
Stand-ins for the card reader interface, photo decoder, fingerprint scanner and\n\
fingerprint algorithm libraries, so a ReaderDesk station runs without hardware,\n\
with vdev to place cards and fingers on them, a simulated card security module\n\
(vmodule) and a deck of synthetic cards. Cards and fingers are made up: a\n\
station uses the kit only when an administrator names its directory, and then\n\
marks its window. Not for verifying people.")

# Every package carries its copyright file and changelog.
foreach(component readerdesk readerdesk-virtual-devices)
    set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc/${component})
    file(MAKE_DIRECTORY ${doc})
    configure_file(${debian}/changelog.in ${doc}/changelog @ONLY)
    execute_process(COMMAND gzip -9n -c ${doc}/changelog
                    OUTPUT_FILE ${doc}/changelog.Debian.gz)
    install(FILES ${debian}/copyright ${doc}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

include(CPack)
