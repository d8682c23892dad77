# Reads a table of the export contract (frame/exports.h): its rows are lines of the form
# `MACRO(fields...)` inside a `#define` continued with backslashes, one row a line.
#
#   kelpa_contract_rows(CONTRACT_FILE MACRO OUT_VAR)
#
# sets OUT_VAR to the list of the rows' texts, each beginning at MACRO. The line-continuing
# backslashes go first: a list element ending in one would swallow the list separator after it.
function(kelpa_contract_rows contract_file macro out_var)
    file(READ ${contract_file} contract)
    string(REPLACE "\\" "" contract "${contract}")
    string(REGEX MATCHALL "\n *${macro}\\([^\n]*" lines "${contract}")
    set(rows "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^\n *" "" line "${line}")
        list(APPEND rows "${line}")
    endforeach()
    set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()
