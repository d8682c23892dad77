# Reads a table of the export contract (frame/exports.h): its rows are `MACRO(fields...)` inside a
# `#define` continued with backslashes, a row on one line or continued on the next ones (a field
# may hold two levels of parentheses: an export's roles, one of them a call such as
# `CallerBuffer(kBodyBufferBytes)`).
#
#   kelpa_contract_rows(CONTRACT_FILE MACRO OUT_VAR)
#
# sets OUT_VAR to the list of the rows' texts, each beginning at MACRO and ending at its closing
# parenthesis, a row's line breaks and the blanks around them made one blank. The line-continuing
# backslashes go first: a list element ending in one would swallow the list separator after it.
function(kelpa_contract_rows contract_file macro out_var)
    file(READ ${contract_file} contract)
    string(REPLACE "\\" "" contract "${contract}")
    string(REGEX MATCHALL "\n *${macro}\\(([^()]|\\(([^()]|\\([^()]*\\))*\\))*\\)" matches "${contract}")
    # A row the pattern cannot take whole (deeper parentheses, say) must stop the build, not drop
    # out of the table unseen: every row begun is a row read.
    string(REGEX MATCHALL "\n *${macro}\\(" begun "${contract}")
    list(LENGTH begun begun_count)
    list(LENGTH matches read_count)
    if(NOT begun_count EQUAL read_count)
        message(FATAL_ERROR "${contract_file}: ${begun_count} ${macro} rows begin, ${read_count} could be read: "
                            "a row holds more than two levels of parentheses or does not close")
    endif()
    set(rows "")
    foreach(row IN LISTS matches)
        string(REGEX REPLACE "^\n *" "" row "${row}")
        string(REGEX REPLACE " *\n *" " " row "${row}")
        list(APPEND rows "${row}")
    endforeach()
    set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()
