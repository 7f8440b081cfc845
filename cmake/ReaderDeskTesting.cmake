# Test helpers shared by every test folder.
include(GoogleTest)

# A cross-built suite runs under the emulator (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user for
# arm64): CTest starts each test program through it, and the tests start our other programs
# through it (tests/support/Emulation.h; READERDESK_TEST_EMULATOR in the environment of
# the tests that are scripts). Every instruction is translated there, so the tests' waits and
# CTest's deadlines are READERDESK_TEST_TIME_FACTOR times the native ones.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(READERDESK_TEST_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(factor 10)
else()
    set(READERDESK_TEST_EMULATOR "")
    set(factor 1)
endif()
set(READERDESK_TEST_TIME_FACTOR ${factor} CACHE STRING
    "How many times longer than natively the tests may wait (10 under an emulator)")
string(REPLACE ";" " " READERDESK_TEST_EMULATOR_COMMAND "${READERDESK_TEST_EMULATOR}")
# The environment every test gets on top of its own.
set(READERDESK_TEST_ENVIRONMENT "")
if(READERDESK_TEST_EMULATOR)
    set(READERDESK_TEST_ENVIRONMENT "READERDESK_TEST_TIME_FACTOR=${READERDESK_TEST_TIME_FACTOR}"
        "READERDESK_TEST_EMULATOR=${READERDESK_TEST_EMULATOR_COMMAND}")
endif()

# The file that starts our program `target` for a test script which is handed its path: the
# program itself, or under the emulator a script of two lines that starts it through the
# emulator.
function(readerdesk_test_program out target)
    if(NOT READERDESK_TEST_EMULATOR)
        set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
        return()
    endif()
    set(wrapper ${CMAKE_BINARY_DIR}/emulated/${target})
    file(GENERATE OUTPUT ${wrapper}
         CONTENT "#!/bin/sh\nexec ${READERDESK_TEST_EMULATOR_COMMAND} $<TARGET_FILE:${target}> \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${out} ${wrapper} PARENT_SCOPE)
endfunction()

# The CTest deadline of a test that takes `seconds` natively.
function(readerdesk_test_timeout out seconds)
    math(EXPR t "${seconds} * ${READERDESK_TEST_TIME_FACTOR}")
    set(${out} ${t} PARENT_SCOPE)
endfunction()

# readerdesk_add_gtest(<name>
#     SOURCES <files...>
#     LIBS <targets...>
#     [QT]                         use the QApplication main (offscreen platform)
#     [DEVICES <dir>...]           library path for the outside libraries, in search order;
#                                  default: the virtual device kit. Pass NONE for an empty path.
#     [ENV <VAR=value>...]
#     [LABELS <label>...]          CTest labels, e.g. threaded for the ThreadSanitizer run
#     [EXECUTABLE <target>])       run the cases of a test program added before (under this
#                                  name, with its own DEVICES and ENV) instead of building one
#
# Every test case runs in its own process and its own fresh working directory, so the
# process-wide state of the libraries and the files they leave never leak between cases.
function(readerdesk_add_gtest name)
    cmake_parse_arguments(T "QT" "EXECUTABLE" "SOURCES;LIBS;DEVICES;ENV;LABELS" ${ARGN})
    if(T_EXECUTABLE)
        set(target ${T_EXECUTABLE})
    else()
        set(target ${name})
        add_executable(${name} ${T_SOURCES})
        if(T_QT)
            target_link_libraries(${name} PRIVATE readerdesk_test_main_qt)
        else()
            target_link_libraries(${name} PRIVATE readerdesk_test_main)
        endif()
        target_link_libraries(${name} PRIVATE ${T_LIBS})
    endif()
    if(NOT T_DEVICES)
        set(T_DEVICES ${READERDESK_DEVICE_DIR})
    elseif(T_DEVICES STREQUAL "NONE")
        set(T_DEVICES "")
    endif()
    string(REPLACE ";" ":" libpath "${T_DEVICES}")
    # READERDESK_VDEV_DIR empty: the stand-ins watch no state directory unless a test asks,
    # so a station or vdev running on the machine never reaches into a test.
    set(env "LD_LIBRARY_PATH=${libpath}" "QT_QPA_PLATFORM=offscreen" "READERDESK_VDEV_DIR="
        ${READERDESK_TEST_ENVIRONMENT} ${T_ENV})
    readerdesk_test_timeout(timeout 120)
    readerdesk_test_timeout(discovery 5)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT ${discovery}
        TEST_PREFIX "${name}."
        TEST_LIST ${name}_TESTS)
    # The properties go on in a file of our own, read after the discovered tests: handed
    # through gtest_discover_tests, a list value (the environment) falls apart into
    # separate arguments and garbles every property after it.
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${props}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "      ENVIRONMENT [==[${env}]==] TIMEOUT ${timeout} LABELS [==[${T_LABELS}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
