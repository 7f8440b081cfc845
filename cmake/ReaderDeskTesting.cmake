# Test helpers shared by every test folder.
include(GoogleTest)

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
        ${T_ENV})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${name}."
        TEST_LIST ${name}_TESTS)
    # The properties go on in a file of our own, read after the discovered tests: handed
    # through gtest_discover_tests, a list value (the environment) falls apart into
    # separate arguments and garbles every property after it.
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${props}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "      ENVIRONMENT [==[${env}]==] TIMEOUT 120 LABELS [==[${T_LABELS}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
