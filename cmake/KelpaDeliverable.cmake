# kelpa_add_deliverable(NAME
#     PARTS <object libraries of the subsystems it carries>
#     DELETES_TAKE_STORE_LOCK <0|1>
#     [SOURCES <sources compiled for this deliverable alone>]
#     [DEFINITIONS <settings of those sources>])
#
# Links one deliverable from the objects of the subsystems it carries: each product source is
# compiled once per build tree, in its subsystem's object library, with the product's flags. What
# differs between deliverables is compiled per deliverable: its settings (frame/deliverable_
# settings.cpp) and SOURCES, with DEFINITIONS. PARTS names every object library whose objects the
# deliverable holds, kelpa_frame aside: an object library's objects are linked only where it is
# named.
#
# Its exports, with their ordinals, are the rows of the export table in frame/exports.h that name
# it: from them the build writes its module definition, which the Windows linker takes, and a
# version script, which makes the native library export exactly the same names.
set(KELPA_DELIVERABLES "" CACHE INTERNAL "")

# The deliverable table of the export contract, its rows in order: DELIVERABLE(name, "what it
# carries", deletes, web client, download, rules). Sets KELPA_DELIVERABLE_ORDER to the names and,
# for each NAME, KELPA_CARRIES_NAME, KELPA_DELETES_NAME, KELPA_WEB_CLIENT_NAME, KELPA_DOWNLOAD_NAME
# and KELPA_RULES_NAME to its fields (the table's words; frame/exports.h says what each means).
include(${CMAKE_CURRENT_LIST_DIR}/contract_tables.cmake)
kelpa_contract_rows(${PROJECT_SOURCE_DIR}/frame/exports.h DELIVERABLE kelpa_table_rows)
# The words of its fields, from the FIELD lines beside it; a field of two words is a yes or a no,
# its first word the yes: KELPA_YES_WORD_<field> (deletes: LOCKED_DELETES).
kelpa_contract_rows(${PROJECT_SOURCE_DIR}/frame/exports.h FIELD kelpa_field_rows)
set(row_pattern "^DELIVERABLE\\(([A-Z0-9_]+), *\"([^\"]*)\"")
foreach(field_row IN LISTS kelpa_field_rows)
    # FIELD(name, WORD, WORD...) becomes the list name;WORD;WORD...
    string(REGEX REPLACE "^FIELD\\(([a-z_]+(, *[A-Z_]+)+)\\)$" "\\1" words "${field_row}")
    string(REGEX REPLACE " *, *" ";" words "${words}")
    list(POP_FRONT words field)
    list(LENGTH words word_count)
    if(words STREQUAL "" OR field MATCHES "^FIELD")
        message(FATAL_ERROR "frame/exports.h: cannot read the deliverable field row: ${field_row}")
    elseif(word_count EQUAL 2)
        list(GET words 0 KELPA_YES_WORD_${field})
    endif()
    list(JOIN words "|" alternatives)
    string(APPEND row_pattern ", *(${alternatives})")
endforeach()
string(APPEND row_pattern "\\)$")
set(KELPA_DELIVERABLE_ORDER "")
foreach(row IN LISTS kelpa_table_rows)
    if(NOT row MATCHES "${row_pattern}")
        message(FATAL_ERROR "frame/exports.h: cannot read the deliverable table row: ${row}")
    endif()
    list(APPEND KELPA_DELIVERABLE_ORDER ${CMAKE_MATCH_1})
    set(KELPA_CARRIES_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    set(KELPA_DELETES_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
    set(KELPA_WEB_CLIENT_${CMAKE_MATCH_1} ${CMAKE_MATCH_4})
    set(KELPA_DOWNLOAD_${CMAKE_MATCH_1} ${CMAKE_MATCH_5})
    set(KELPA_RULES_${CMAKE_MATCH_1} ${CMAKE_MATCH_6})
endforeach()

function(kelpa_add_deliverable name)
    cmake_parse_arguments(ARG "" "DELETES_TAKE_STORE_LOCK" "PARTS;SOURCES;DEFINITIONS" ${ARGN})
    set(contract ${PROJECT_SOURCE_DIR}/frame/exports.h)
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/exports/${name}.def)
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/exports/${name}.map)
    add_custom_command(OUTPUT ${def_file} ${version_script}
        COMMAND ${CMAKE_COMMAND} -DCONTRACT=${contract} -DDELIVERABLE=${name} -DDEF=${def_file}
                -DMAP=${version_script} -P ${PROJECT_SOURCE_DIR}/cmake/export_definitions.cmake
        DEPENDS ${contract} ${PROJECT_SOURCE_DIR}/cmake/export_definitions.cmake
            ${PROJECT_SOURCE_DIR}/cmake/contract_tables.cmake
        COMMENT "Export definitions of ${name}")

    add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/frame/deliverable_settings.cpp ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kelpa_frame ${ARG_PARTS})
    target_compile_definitions(${name} PRIVATE
        KELPA_DELETES_TAKE_STORE_LOCK=${ARG_DELETES_TAKE_STORE_LOCK} ${ARG_DEFINITIONS})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
    kelpa_product_options(${name})

    if(WIN32)
        target_sources(${name} PRIVATE ${def_file})
        # Undecorated stdcall names in the .def resolve to the decorated symbols (name@bytes);
        # the language run-time is linked in, so the DLL imports only Windows system DLLs. The
        # .def is the whole export table: without --exclude-all-symbols the linker would export
        # every global symbol of a deliverable whose .def lists no export yet. Symbols and debug
        # sections are stripped; the unwind tables stay.
        target_link_options(${name} PRIVATE -static -s -Wl,--enable-stdcall-fixup -Wl,--exclude-all-symbols)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELPA_LIBRARY_DIR})
        # Its version resource, described by its row of the deliverable table, and its fixed image base.
        kelpa_release_image(${name} ${name}.dll "${KELPA_CARRIES_${name}}" ${name})
    else()
        add_custom_target(${name}_exports DEPENDS ${version_script})
        add_dependencies(${name} ${name}_exports)
        target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} -Wl,--no-undefined)
        set_target_properties(${name} PROPERTIES LINK_DEPENDS ${version_script}
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/deliverables)
    endif()
    set(KELPA_DELIVERABLES ${KELPA_DELIVERABLES} ${name} CACHE INTERNAL "")
endfunction()
