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
        # The rules compare doubles exactly as IEEE 754 double operations give them: the edition's
        # code generation flags (SSE2 on x86), so no intermediate is carried at x87 extended
        # precision or exponent range.
        target_compile_options(${target} PRIVATE ${KELPA_EDITION_ARCH_FLAGS})
    endif()
endfunction()

# The edition a Windows build makes, named by its preset (KELPA_EDITION) and described by its row of
# the edition table: the 32-bit DLLs for MetaTrader 4 or the 64-bit ones for MetaTrader 5, from the
# same sources. Test targets and tests carry it in their names. A native tree is no edition.
include(${CMAKE_CURRENT_LIST_DIR}/editions.cmake)
if(WIN32)
    set(KELPA_EDITION "" CACHE STRING "The edition this tree builds: a row of cmake/editions.table")
    kelpa_use_edition(${KELPA_EDITION})
    if(NOT KELPA_EDITION_PROCESSOR STREQUAL CMAKE_SYSTEM_PROCESSOR)
        message(FATAL_ERROR "Edition ${KELPA_EDITION} is for ${KELPA_EDITION_PROCESSOR}, the toolchain builds for "
                            "${CMAKE_SYSTEM_PROCESSOR}: use cmake/mingw-cross.cmake")
    endif()
    # The edition's shipping folder of the package, where kelpa-call looks for its DLLs too.
    set(KELPA_SHIPPING_LIBRARY_DIR ${KELPA_PACKAGE_DIR}/${KELPA_EDITION_TERMINAL}/Libraries)
    if(KELPA_BUILD_TESTS)
        # A test tree's DLLs and kelpa-call stay out of the package: they reach their download
        # hosts on 127.0.0.1.
        set(KELPA_TEST_LIBRARY_DIR ${CMAKE_BINARY_DIR}/libraries CACHE PATH "Where a test tree puts its DLLs and kelpa-call")
        set(KELPA_LIBRARY_DIR ${KELPA_TEST_LIBRARY_DIR})
        set(KELPA_CALL_DIR ${KELPA_TEST_LIBRARY_DIR})
    else()
        # kelpa-call, one per edition, goes to the top of the package above the editions' library
        # folders (a process loads DLLs of its own kind only).
        set(KELPA_LIBRARY_DIR ${KELPA_SHIPPING_LIBRARY_DIR})
        set(KELPA_CALL_DIR ${KELPA_PACKAGE_DIR})
    endif()
    # How the tests and the benchmark run this edition's programs.
    set(KELPA_EDITION_RUN ${PROJECT_SOURCE_DIR}/tools/wine-env.sh run ${KELPA_EDITION_RUNNER})
else()
    set(KELPA_EDITION native)
endif()
