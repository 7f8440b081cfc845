# The stand-ins and their fault variants. A fault variant is a stand-in built without some of
# its exported entries, in a folder of its own that a test puts in front of the device kit.
# In the sources each entry stands inside `#ifndef VDEV_OMIT_<entry>` (the exported name:
# VDEV_OMIT_SDT_OpenPort, VDEV_OMIT_LIVESCAN_Init, VDEV_OMIT_FP_Begin, VDEV_OMIT_unpack).
#
# vdev_stand_in(<target> OUTPUT <library name> KIND <kind> PREFIX <entry prefix>
#               SOURCES <files...> LIBS <libraries...> ENTRIES <entries...>
#               [MAP <version script>] [ALONE <folder>])
# builds <target>, lib<library name>.so in the device kit, and for each entry the variant
# <target>_no_<short> without <prefix><entry> in ${READERDESK_FAULT_DIR}/<kind>-no-<short>,
# <short> being the entry in lower case (reader-no-openport, scanner-no-setbufferempty,
# algorithm-no-genfeaturefromempty2, photo-no-unpack). ALONE adds <target>_alone, the whole
# stand-in in ${READERDESK_FAULT_DIR}/<folder>, for tests that want it without the others.
# Without READERDESK_BUILD_TESTS only the stand-in itself is built.
function(vdev_stand_in target)
    cmake_parse_arguments(S "" "OUTPUT;KIND;PREFIX;MAP;ALONE" "SOURCES;LIBS;ENTRIES" ${ARGN})
    set(builds "${target}|${READERDESK_DEVICE_DIR}")
    # The variants serve the tests alone: a build without tests (a package's) skips them.
    if(NOT READERDESK_BUILD_TESTS)
        set(S_ALONE "")
        set(S_ENTRIES "")
    endif()
    if(S_ALONE)
        list(APPEND builds "${target}_alone|${READERDESK_FAULT_DIR}/${S_ALONE}")
    endif()
    foreach(entry ${S_ENTRIES})
        string(TOLOWER ${entry} short)
        list(APPEND builds
             "${target}_no_${short}|${READERDESK_FAULT_DIR}/${S_KIND}-no-${short}|${S_PREFIX}${entry}")
    endforeach()
    # The library that defines an outside contract's entries exports them (on Windows the
    # contract's header imports them everywhere else).
    set(api_build_SDT_ SDT_API_BUILD)
    set(api_build_LIVESCAN_ LIVESCAN_API_BUILD)
    set(api_build_FP_ FP_API_BUILD)
    set(api_build_ DLLFILE_API_BUILD)
    set(api_build ${api_build_${S_PREFIX}})
    foreach(build ${builds})
        string(REPLACE "|" ";" build ${build})
        list(GET build 0 name)
        list(GET build 1 dir)
        list(LENGTH build fields)
        add_library(${name} SHARED ${S_SOURCES} ${READERDESK_VIRTUAL_MARK})
        target_compile_definitions(${name} PRIVATE VDEV_KIND="${S_KIND}" ${api_build})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        # The outside library's contract, which the entries are defined against.
        target_link_libraries(${name} PUBLIC readerdesk_interfaces PRIVATE ${S_LIBS})
        if(fields GREATER 2)
            list(GET build 2 omitted)
            target_compile_definitions(${name} PRIVATE VDEV_OMIT_${omitted})
        endif()
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${S_OUTPUT}
                              LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir})
        if(S_MAP)
            target_link_options(${name} PRIVATE -Wl,--version-script=${S_MAP})
            set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${S_MAP})
        endif()
    endforeach()
endfunction()

# vdev_unloadable(<target>): the station unloads the stand-ins; a GNU unique symbol would
# pin one in memory for good.
function(vdev_unloadable target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PUBLIC -fno-gnu-unique)
    endif()
endfunction()
