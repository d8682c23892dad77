# Reads the edition table (cmake/editions.table): one row per Windows edition, its fields separated
# by '|'. Included by the toolchain file, before the project exists, and by the project.
#
#   KELPA_EDITIONS                 every edition, in the table's order
#   KELPA_EDITION_FIELDS           the fields of a row, in the table's order
#   kelpa_edition_field(EDITION FIELD OUT_VAR)
#                                  one field of one edition's row
#   kelpa_use_edition(EDITION)     sets KELPA_EDITION_<FIELD> (upper case) to every field of its row,
#                                  arch_flags as a list of flags
#
# The field names are the table's heading line; tools/editions.py, the reader of the scripts and
# tests in Python, checks that heading against its own list.

set(KELPA_EDITION_TABLE ${CMAKE_CURRENT_LIST_DIR}/editions.table)
# A reconfigure follows an edit of the table.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELPA_EDITION_TABLE})

# The rows, read once: a field holds no ';' (it would split the list), so each row's fields are
# kept as one list element of KELPA_EDITION_ROW_<edition>. The field names are those of the
# commented heading line above the rows (# edition | triple | ...).
set(KELPA_EDITIONS "")
set(KELPA_EDITION_FIELDS "")
file(STRINGS ${KELPA_EDITION_TABLE} kelpa_table_lines)
foreach(line IN LISTS kelpa_table_lines)
    set(heading FALSE)
    if(line MATCHES "^# *edition *\\|")
        string(REGEX REPLACE "^# *" "" line "${line}")
        set(heading TRUE)
    elseif(line MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    string(REPLACE "|" ";" values "${line}")
    set(row "")
    foreach(value IN LISTS values)
        string(STRIP "${value}" value)
        list(APPEND row "${value}")
    endforeach()
    if(heading)
        set(KELPA_EDITION_FIELDS ${row})
        list(LENGTH KELPA_EDITION_FIELDS kelpa_field_count)
        continue()
    elseif(NOT KELPA_EDITION_FIELDS)
        message(FATAL_ERROR "${KELPA_EDITION_TABLE}: a row before the heading line (# edition | ...): \"${line}\"")
    endif()
    list(LENGTH row count)
    if(NOT count EQUAL kelpa_field_count)
        message(FATAL_ERROR "${KELPA_EDITION_TABLE}: ${count} fields in \"${line}\", the table has ${kelpa_field_count}")
    endif()
    list(GET row 0 name)
    list(APPEND KELPA_EDITIONS ${name})
    set(KELPA_EDITION_ROW_${name} "${row}")
endforeach()

function(kelpa_edition_field edition field out_var)
    if(NOT DEFINED KELPA_EDITION_ROW_${edition})
        message(FATAL_ERROR "No edition \"${edition}\" in ${KELPA_EDITION_TABLE} (it has: ${KELPA_EDITIONS})")
    endif()
    list(FIND KELPA_EDITION_FIELDS ${field} index)
    if(index LESS 0)
        message(FATAL_ERROR "The edition table has no field \"${field}\" (it has: ${KELPA_EDITION_FIELDS})")
    endif()
    list(GET KELPA_EDITION_ROW_${edition} ${index} value)
    set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

macro(kelpa_use_edition edition)
    foreach(kelpa_field IN LISTS KELPA_EDITION_FIELDS)
        string(TOUPPER ${kelpa_field} kelpa_upper)
        kelpa_edition_field(${edition} ${kelpa_field} KELPA_EDITION_${kelpa_upper})
    endforeach()
    separate_arguments(KELPA_EDITION_ARCH_FLAGS UNIX_COMMAND "${KELPA_EDITION_ARCH_FLAGS}")
endmacro()
