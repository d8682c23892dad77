# Writes one deliverable's export definitions from the export table of frame/exports.h: the module
# definition (.def) that the Windows linker takes, and the GNU ld version script that makes the
# native library export exactly the same names.
#
#   cmake -DCONTRACT=<frame/exports.h> -DDELIVERABLE=<name> -DDEF=<out.def> -DMAP=<out.map> -P this
#
# The compiler checks the table itself (every row names a declared export, each deliverable's
# ordinals run from 1 without a gap, the NEXT rows follow every numbered one); this script only
# copies it out, numbering a NEXT row as the deliverable's rows up to it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/contract_tables.cmake)
kelpa_contract_rows(${CONTRACT} ROW lines)
set(rows "")
set(carried 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ROW\\(([A-Za-z_][A-Za-z0-9_]*), *([0-9]+|NEXT), *\"([A-Za-z0-9_ ]*)\", ")
        message(FATAL_ERROR "${CONTRACT}: cannot read the export table row: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    string(REPLACE " " ";" carriers "${CMAKE_MATCH_3}")
    if(carriers STREQUAL "every" OR DELIVERABLE IN_LIST carriers)
        math(EXPR carried "${carried} + 1")
        if(ordinal STREQUAL "NEXT")
            set(ordinal ${carried})
        endif()
        # Zero-padded, so that the rows sort by ordinal.
        string(LENGTH "${ordinal}" digits)
        math(EXPR padding "5 - ${digits}")
        string(REPEAT "0" ${padding} zeros)
        list(APPEND rows "${zeros}${ordinal}:${name}")
    endif()
endforeach()
if(NOT rows)
    message(FATAL_ERROR "${CONTRACT}: no export of ${DELIVERABLE}")
endif()
list(SORT rows)

set(def "LIBRARY ${DELIVERABLE}.dll\nEXPORTS\n")
set(map "{\n  global:\n")
foreach(row IN LISTS rows)
    if(row MATCHES "^0*([0-9]+):(.*)$")
        string(APPEND def "    ${CMAKE_MATCH_2} @${CMAKE_MATCH_1}\n")
        string(APPEND map "    ${CMAKE_MATCH_2};\n")
    endif()
endforeach()
string(APPEND map "  local: *;\n};\n")
# Written only when changed, so that an edit elsewhere in the header relinks nothing.
file(CONFIGURE OUTPUT ${DEF} CONTENT "${def}" @ONLY)
file(CONFIGURE OUTPUT ${MAP} CONTENT "${map}" @ONLY)
