# Run by the install (install(SCRIPT)) after the files are in place. When the install strips
# (cmake --install --strip, or cpack with CPACK_STRIP_FILES), each installed program and
# plug-in loses its symbols and its .comment and .note sections, as dh_strip does; the symbols
# are first copied from the build tree's file into
# MOONWHISPER_DEBUG_SYMBOLS/.build-id/xx/yyyy.debug, where gdb finds them by build ID.
#
#   MOONWHISPER_STRIP: "BUILD_FILE|INSTALLED_PATH" entries, the path relative to the prefix
#                      (a * stands for one folder, e.g. the VST3 bundle's architecture)
if(NOT CMAKE_INSTALL_DO_STRIP)
    return()
endif()

foreach(entry IN LISTS MOONWHISPER_STRIP)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 built)
    list(GET fields 1 installed)
    file(GLOB installed_files "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${installed}")
    if(NOT installed_files)
        message(FATAL_ERROR "nothing to strip at ${CMAKE_INSTALL_PREFIX}/${installed}")
    endif()

    execute_process(COMMAND "${MOONWHISPER_READELF}" --notes "${built}"
                    OUTPUT_VARIABLE notes RESULT_VARIABLE status)
    if(status EQUAL 0 AND notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
        set(debug_file "${MOONWHISPER_DEBUG_SYMBOLS}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
        get_filename_component(debug_folder "${debug_file}" DIRECTORY)
        file(MAKE_DIRECTORY "${debug_folder}")
        execute_process(COMMAND "${MOONWHISPER_OBJCOPY}" --only-keep-debug --compress-debug-sections
                                "${built}" "${debug_file}"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "could not keep the symbols of ${built}")
        endif()
    else()
        message(WARNING "${built} has no build ID; its symbols are not kept")
    endif()

    set(options --remove-section=.comment --remove-section=.note)
    if(installed MATCHES "[.]so$")
        list(APPEND options --strip-unneeded)
    endif()
    foreach(file IN LISTS installed_files)
        message(STATUS "Stripping: ${file}")
        execute_process(COMMAND "${MOONWHISPER_STRIP_PROGRAM}" ${options} "${file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "could not strip ${file}")
        endif()
    endforeach()
endforeach()
