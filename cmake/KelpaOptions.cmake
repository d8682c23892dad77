# Compiler settings shared by the product code and the tests.
set(KELPA_SANITIZE "" CACHE STRING "Sanitizers for the native build, as -fsanitize takes them")

# Warnings are errors in every build: the code compiles warning-free with -Wall -Wextra.
add_compile_options(-Wall -Wextra -Werror)

if(KELPA_SANITIZE)
    add_compile_options(-fsanitize=${KELPA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KELPA_SANITIZE})
endif()

# The fuzz tree instruments everything it compiles for coverage, the product's objects that the
# fuzz targets link included.
option(KELPA_FUZZ "Build the fuzz targets" OFF)
if(KELPA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Settings of the product code alone: its object libraries, and the sources compiled per
# deliverable.
function(kelpa_product_options target)
    # Failures travel as return codes; nothing in the product throws, so no exception can cross
    # an export.
    target_compile_options(${target} PRIVATE -fno-exceptions)
    # Each product and each sum of the rules is rounded to double on its own: never fused into one
    # multiply-add, whatever instruction set a later build targets.
    target_compile_options(${target} PRIVATE -ffp-contract=off)
    # A function of the product with external linkage is declared before it is defined: an export
    # in the export contract (frame/exports.h), anything else in its subsystem's header. So an
    # export defined without its row and declaration in the contract does not compile.
    target_compile_options(${target} PRIVATE -Wmissing-declarations)
    if(WIN32)
        # The rules compare doubles exactly as IEEE 754 double operations give them: SSE2, so no
        # intermediate is carried at x87 extended precision or exponent range.
        target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
endfunction()

# The edition a Windows build makes: the 32-bit DLLs for MetaTrader 4 or the 64-bit ones for
# MetaTrader 5, from the same sources. Test targets and tests carry it in their names.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KELPA_EDITION win64)
elseif(WIN32)
    set(KELPA_EDITION win32)
else()
    set(KELPA_EDITION native)
endif()
# kelpa-call, one per edition, goes to the top of the package above the editions' library folders
# (a process loads DLLs of its own kind only); a test build keeps it beside its DLLs.
if(KELPA_EDITION STREQUAL "win64")
    set(KELPA_CALL_NAME kelpa-call64)
else()
    set(KELPA_CALL_NAME kelpa-call)
endif()
set(KELPA_CALL_DIR ${KELPA_DIST_DIR} CACHE PATH "Where a Windows build puts kelpa-call")
