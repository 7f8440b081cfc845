# Fault variants: a stand-in built without some of its exported entries, in a folder of its
# own that a test puts in front of the device kit. In the sources each entry stands inside
# `#ifndef VDEV_OMIT_<entry>` (the exported name: VDEV_OMIT_SDT_OpenPort,
# VDEV_OMIT_LIVESCAN_Init, VDEV_OMIT_FP_Begin, VDEV_OMIT_unpack).

# vdev_omit(<target> [entries...]): builds <target> without these entries.
function(vdev_omit target)
    foreach(entry ${ARGN})
        target_compile_definitions(${target} PRIVATE VDEV_OMIT_${entry})
    endforeach()
endfunction()

# vdev_each_left_out(<make> <target> <kind> <prefix> <entries...>): for each entry, one
# variant without <prefix><entry>, target <target>_no_<short>, in the fault folder
# <kind>-no-<short>, where <short> is the entry without its prefix, in lower case
# (reader-no-openport, scanner-no-setbufferempty, algorithm-no-genfeaturefromempty2). It is
# made by <make>(<target> <folder> <entries left out>), the stand-in's own library function.
function(vdev_each_left_out make target kind prefix)
    foreach(entry ${ARGN})
        string(TOLOWER ${entry} short)
        cmake_language(CALL ${make} ${target}_no_${short}
                       ${READERDESK_FAULT_DIR}/${kind}-no-${short} ${prefix}${entry})
    endforeach()
endfunction()
