# Build check: launcher.exe is the same, byte for byte, whatever the checkout's folder, the
# build folder and the time of the build. Copies the sources into two fresh folders under
# different paths, builds the launcher in each with the windows preset, a second or more
# apart, and compares both with the build under test.
# Usage: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -DEXPECTED=<launcher.exe>
#              -DEXECUTION_LEVEL=<level> -DURL=<url> -P reproducible_build.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(checkouts "${WORK_DIR}/one/launcher" "${WORK_DIR}/two/another checkout")
file(SHA256 "${EXPECTED}" expected)
foreach(checkout ${checkouts})
    file(COPY "${SOURCE_DIR}/" DESTINATION "${checkout}"
         PATTERN .git EXCLUDE PATTERN build EXCLUDE PATTERN dist EXCLUDE)
    execute_process(
        COMMAND ${CMAKE_COMMAND} --preset windows -B "${checkout}/elsewhere/out"
                -DLAUNCHER_EXECUTION_LEVEL=${EXECUTION_LEVEL} -DLAUNCHER_URL=${URL}
        WORKING_DIRECTORY "${checkout}" OUTPUT_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND ${CMAKE_COMMAND} --build "${checkout}/elsewhere/out" --target launcher
                        OUTPUT_QUIET RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "cannot build the launcher in ${checkout}")
    endif()
    file(SHA256 "${checkout}/elsewhere/out/launcher.exe" built)
    message(STATUS "${checkout}: ${built}")
    if(NOT built STREQUAL expected)
        message(FATAL_ERROR "launcher.exe built in ${checkout} differs from ${EXPECTED} (${expected})")
    endif()
    # Builds a second apart cannot share a time stamp by chance.
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
