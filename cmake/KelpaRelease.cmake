# What each shipped Windows program carries so that a user, support and antivirus products can tell
# which build it is, and what makes two builds of one commit the same bytes, in whatever folder and
# at whatever time they are made:
#   - a version resource (VERSIONINFO) from VERSION, the deliverable table of frame/exports.h and the
#     edition, compiled with the cross toolchain's windres;
#   - a fixed image base per deliverable and edition: left to itself, the MinGW linker derives a DLL's
#     base from a hash of its output path, so the same DLL built in two folders differs;
#   - no link time stamp, and no build folder in any output.

# The copyright line every program's version resource carries (LegalCopyright): edit it here.
set(KELPA_LEGAL_COPYRIGHT "Copyright (C) 2026 the Kelpa authors")
# The product every program belongs to (ProductName).
set(KELPA_PRODUCT_NAME "Kelpa libraries")

file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION KELPA_VERSION LIMIT_COUNT 1)
# A version resource holds four 16-bit numbers: VERSION gives the first three, the fourth is 0.
if(NOT KELPA_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION holds \"${KELPA_VERSION}\", not three numbers such as 1.2.3")
endif()
set(KELPA_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
# Its three parts, for what the libraries answer (frame/library_version.h.in).
set(KELPA_VERSION_MAJOR ${CMAKE_MATCH_1})
set(KELPA_VERSION_MINOR ${CMAKE_MATCH_2})
set(KELPA_VERSION_PATCH ${CMAKE_MATCH_3})
# The edition they name themselves by (KelpaVersion's text takes its first word): its row's
# description; a native tree has no edition row and calls itself native.
if(KELPA_EDITION_DESCRIPTION)
    set(KELPA_VERSION_EDITION_DESCRIPTION "${KELPA_EDITION_DESCRIPTION}")
else()
    set(KELPA_VERSION_EDITION_DESCRIPTION "native")
endif()
foreach(part IN ITEMS ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    if(part GREATER 65535)
        message(FATAL_ERROR "VERSION ${KELPA_VERSION}: a version resource holds numbers up to 65535")
    endif()
endforeach()

# The commit the sources are from, and whether they differ from it, for kelpa-call --version; a tree
# that is not a git checkout says so.
find_package(Git QUIET)
set(KELPA_SOURCE_COMMIT "unknown (not a git checkout)")
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} status --porcelain
            OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
        if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
            string(APPEND commit " (modified)")
        endif()
        set(KELPA_SOURCE_COMMIT ${commit})
    endif()
endif()

if(NOT WIN32)
    return()
endif()

# Each edition's name in a program's description (KELPA_EDITION_DESCRIPTION), and the image base of
# the first deliverable in the table, are in its row of the edition table; each next deliverable's
# base is a slot further. A slot of 16 MiB holds any of them (about 0.5 MiB each), so no two
# deliverables of an edition overlap where their bases are honoured. The 64-bit bases lie above
# 4 GiB, where 64-bit Windows puts DLLs that can be loaded anywhere.
set(KELPA_IMAGE_SLOT 0x01000000)
set(KELPA_FIRST_IMAGE_BASE ${KELPA_EDITION_IMAGE_BASE})

# No build folder in any output: paths the compiler would record (__FILE__, debug information before
# it is stripped) are written relative to the source and build folders.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
# No link time stamp in the file header or the export directory: they stay 0.
add_link_options(-Wl,--no-insert-timestamp)

# kelpa_release_image(TARGET FILE_NAME DESCRIPTION [DELIVERABLE])
# Gives TARGET, which makes FILE_NAME (KELPA_BASE.dll, kelpa-call.exe), its version resource, and a
# deliverable its fixed image base. A program's base is fixed already (the linker's default for
# programs does not depend on the path).
function(kelpa_release_image target file_name description)
    get_filename_component(internal_name ${file_name} NAME_WE)
    get_filename_component(extension ${file_name} LAST_EXT)
    if(extension STREQUAL ".dll")
        set(KELPA_RC_FILE_TYPE "0x2L")  # VFT_DLL
    else()
        set(KELPA_RC_FILE_TYPE "0x1L")  # VFT_APP
    endif()
    set(KELPA_RC_DESCRIPTION "${description} (${KELPA_EDITION_DESCRIPTION})")
    set(KELPA_RC_FILE_NAME ${file_name})
    set(KELPA_RC_INTERNAL_NAME ${internal_name})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/version/${internal_name}.rc)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/version/${internal_name}.res.obj)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${rc} @ONLY)
    # windres directly rather than as a CMake language: the compile options of the C++ sources
    # would otherwise reach it.
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff ${rc} ${object}
        DEPENDS ${rc}
        COMMENT "Version resource of ${file_name}")
    set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${object})

    if(ARGC GREATER 3)
        list(FIND KELPA_DELIVERABLE_ORDER ${ARGV3} slot)
        if(slot LESS 0)
            message(FATAL_ERROR "${ARGV3} has no row in the deliverable table of frame/exports.h")
        endif()
        math(EXPR base "${KELPA_FIRST_IMAGE_BASE} + ${slot} * ${KELPA_IMAGE_SLOT}" OUTPUT_FORMAT HEXADECIMAL)
        target_link_options(${target} PRIVATE -Wl,--image-base=${base})
    endif()
endfunction()
