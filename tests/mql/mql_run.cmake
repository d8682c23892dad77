# The MQL side run for real (included by tests/CMakeLists.txt in the Windows test trees): the
# package's headers and samples, laid out as tools/package.py lays them out for this build,
# translated to C++ by mql_to_cpp.py, compiled with the model of the MQL built-ins
# (mql_runtime.cpp) and run under Wine against this build's DLLs; and the same of the shipping
# package in dist/ against its DLLs. The test tree's edition names its terminal: its folder of the
# package (MQL4) and the suffix of its scripts (mq4).
set(mql_terminal ${KELPA_EDITION_TERMINAL})
set(mql_extension ${KELPA_EDITION_SCRIPT_SUFFIX})
set(mql_dir ${CMAKE_CURRENT_SOURCE_DIR}/mql)
set(mql_translator ${mql_dir}/mql_to_cpp.py)
# One header and one sample per deliverable of the deliverable table.
set(mql_libraries ${KELPA_DELIVERABLE_ORDER})

# Translates one MQL program, `source`, of the package laid out in `layout` into the C++ header
# `generated`/`name`.h, in the namespace `name`; `depends` are the files it comes from. Appends the
# header to the list `out_headers`. A program of the layout is named by `depends` (the layout's
# stamp), not itself: in a fresh tree it does not exist until the layout is made, and a dependency
# no rule makes stops the build.
function(kelpa_translate_one layout generated name source depends out_headers)
    set(out ${generated}/${name}.h)
    set(source_dependency ${source})
    string(FIND "${source}" "${layout}/" in_layout)
    if(in_layout EQUAL 0)
        set(source_dependency "")
    endif()
    add_custom_command(OUTPUT ${out}
        COMMAND ${KELPA_PYTHON3} ${mql_translator} --include ${layout}/${mql_terminal}/Include
            --terminal ${mql_terminal} --namespace ${name} --output ${out} ${source}
        DEPENDS ${mql_translator} ${mql_dir}/mql_reader.py ${source_dependency} ${depends} VERBATIM)
    set(${out_headers} ${${out_headers}} ${out} PARENT_SCOPE)
endfunction()

# Translates the samples (scripts, the expert, the indicator), the program of all six headers
# (all_headers.mq5) and the test's own programs of the package laid out in `layout` into C++
# headers in `generated`; `depends` are the files they come from.
function(kelpa_translate_mql layout generated depends out_headers)
    set(programs ${layout}/${mql_terminal})
    set(headers "")
    foreach(library ${mql_libraries})
        kelpa_translate_one(${layout} ${generated} ${library}_Sample
            ${programs}/Scripts/Kelpa/${library}_Sample.${mql_extension} "${depends}" headers)
    endforeach()
    # The store's cleanup script, of no one deliverable.
    kelpa_translate_one(${layout} ${generated} KelpaStoreCleanup
        ${programs}/Scripts/Kelpa/KelpaStoreCleanup.${mql_extension} "${depends}" headers)
    # The general web call's JSON sample.
    kelpa_translate_one(${layout} ${generated} KelpaWebJson
        ${programs}/Scripts/Kelpa/KelpaWebJson.${mql_extension} "${depends}" headers)
    kelpa_translate_one(${layout} ${generated} KelpaExpertSample
        ${programs}/Experts/Kelpa/KelpaExpertSample.${mql_extension} "${depends}" headers)
    kelpa_translate_one(${layout} ${generated} KelpaIndicatorSample
        ${programs}/Indicators/Kelpa/KelpaIndicatorSample.${mql_extension} "${depends}" headers)
    # An indicator's program that accepts the chart's freeze, and all six headers in one.
    kelpa_translate_one(${layout} ${generated} accepts_freeze ${mql_dir}/accepts_freeze.mq5 "${depends}" headers)
    kelpa_translate_one(${layout} ${generated} all_headers ${mql_dir}/all_headers.mq5 "${depends}" headers)
    set(${out_headers} ${headers} PARENT_SCOPE)
endfunction()

# One test program of the translated files in `generated`.
function(kelpa_mql_program name generated headers)
    add_executable(${name} ${mql_dir}/mql_main.cpp ${mql_dir}/mql_runtime.cpp ${mql_dir}/wrapper_cases_test.cpp
        ${mql_dir}/sample_scripts_test.cpp ${mql_dir}/programs_test.cpp ${headers})
    target_include_directories(${name} PRIVATE ${generated} ${mql_dir} common)
    # windows.h (which gtest's notification header brings to every file) must not define min and max.
    # The terminal whose built-ins the model follows (KELPA_MQL_TERMINAL_MQL4).
    # The other edition's libraries, where this tree knows its test tree: a DLL of the other kind,
    # which this edition's terminal cannot load (Windows error 193).
    set(other_libraries "")
    if(KELPA_OTHER_EDITION_HOST)
        get_filename_component(other_tree ${KELPA_OTHER_EDITION_HOST} DIRECTORY)
        get_filename_component(other_tree ${other_tree} DIRECTORY)
        string(REPLACE "/" "\\\\" other_libraries "Z:${other_tree}/libraries")
    endif()
    target_compile_definitions(${name} PRIVATE KELPA_MQL_OTHER_EDITION_LIBRARIES="${other_libraries}")
    target_compile_definitions(${name} PRIVATE KELPA_DELIVERABLE_DIR="${library_dir_windows}" NOMINMAX
        KELPA_MQL_TERMINAL_${mql_terminal} KELPA_MQL_TERMINAL="${mql_terminal}"
        KELPA_MQL_STORE_PARTNER_TERMINAL="${store_partner_terminal}")
    target_link_libraries(${name} PRIVATE gtest kelpa_test_common kelpa_platform kelpa_caller_sizes)
    target_link_options(${name} PRIVATE -static)
    target_compile_options(${name} PRIVATE ${KELPA_EDITION_ARCH_FLAGS})
    add_dependencies(${name} ${KELPA_DELIVERABLES})
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${wine})
endfunction()

# This build's package, as tools/package.py lays out its MQL part with this build's download hosts.
set(mql_layout ${CMAKE_CURRENT_BINARY_DIR}/mql-package)
file(GLOB mql_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mql/Include/Kelpa/*.mqh
    ${PROJECT_SOURCE_DIR}/mql/Scripts/Kelpa/*.mq4 ${PROJECT_SOURCE_DIR}/mql/Experts/Kelpa/*.mq4
    ${PROJECT_SOURCE_DIR}/mql/Indicators/Kelpa/*.mq4)
add_custom_command(OUTPUT ${mql_layout}/laid-out.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${mql_layout}
    COMMAND ${KELPA_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/package.py --mql-only --build-dir ${CMAKE_BINARY_DIR}
        ${mql_layout}
    COMMAND ${CMAKE_COMMAND} -E touch ${mql_layout}/laid-out.stamp
    DEPENDS ${mql_sources} ${PROJECT_SOURCE_DIR}/tools/package.py ${PROJECT_SOURCE_DIR}/tools/deliverables.py
        ${PROJECT_SOURCE_DIR}/tools/editions.py VERBATIM)
kelpa_translate_mql(${mql_layout} ${CMAKE_CURRENT_BINARY_DIR}/mql-generated ${mql_layout}/laid-out.stamp
    mql_headers)
set(mql_program kelpa_mql_${edition})
kelpa_mql_program(${mql_program} ${CMAKE_CURRENT_BINARY_DIR}/mql-generated "${mql_headers}")
# The peer listens on port 80, as the acceptance suite's does: one at a time.
add_test(NAME ${edition}_mql_run COMMAND ${mql_program} --gtest_output=xml:${gtest_reports}/${edition}_mql_run.xml)
set_tests_properties(${edition}_mql_run PROPERTIES RUN_SERIAL TRUE DEPENDS ${edition}_acceptance
    FAIL_REGULAR_EXPRESSION "FAILED")

# The shipping package: its own MQL files (with its own build header) against its own DLLs. Its
# files must exist when the tree is configured. tools/test.sh builds the test tree while it lays
# the package out, so it configures the tree without this run first (KELPA_MQL_SHIPPING_RUN off),
# and again with it once the package is whole.
option(KELPA_MQL_SHIPPING_RUN "Translate and run the MQL files of the package in dist/ when it is there" ON)
if(KELPA_SHIPPING_LIBRARY_DIR AND KELPA_MQL_SHIPPING_RUN)
    set(mql_package ${KELPA_PACKAGE_DIR})
    if(EXISTS ${mql_package}/${mql_terminal}/Include/Kelpa/KelpaBuild.mqh)
        file(GLOB mql_package_files CONFIGURE_DEPENDS ${mql_package}/${mql_terminal}/Include/Kelpa/*.mqh
            ${mql_package}/${mql_terminal}/Scripts/Kelpa/*.${mql_extension}
            ${mql_package}/${mql_terminal}/Experts/Kelpa/*.${mql_extension}
            ${mql_package}/${mql_terminal}/Indicators/Kelpa/*.${mql_extension})
        kelpa_translate_mql(${mql_package} ${CMAKE_CURRENT_BINARY_DIR}/mql-generated-shipping
            "${mql_package_files}" mql_shipping_headers)
        kelpa_mql_program(${mql_program}_shipping ${CMAKE_CURRENT_BINARY_DIR}/mql-generated-shipping
            "${mql_shipping_headers}")
        add_test(NAME ${edition}_mql_run_shipping COMMAND ${if_package_built} ${wine}
            $<TARGET_FILE:${mql_program}_shipping> --gtest_output=xml:${gtest_reports}/${edition}_mql_run_shipping.xml)
        set_tests_properties(${edition}_mql_run_shipping PROPERTIES ${KELPA_PACKAGE_TEST} RUN_SERIAL TRUE
            DEPENDS ${edition}_mql_run
            FAIL_REGULAR_EXPRESSION "FAILED" ENVIRONMENT "KELPA_DELIVERABLE_DIR=${shipping_dir_windows}")
    else()
        message(STATUS "No package in ${mql_package} (tools/build.sh makes it): its MQL files are not run")
    endif()
endif()

# One store for both editions, through the wrappers: the program of the edition this row shares the
# store with writes, this edition's reads. That program is beside that edition's test host.
if(KELPA_OTHER_EDITION_HOST)
    get_filename_component(other_tests ${KELPA_OTHER_EDITION_HOST} DIRECTORY)
    add_test(NAME editions_mql_${other_edition}_write COMMAND ${other_edition_run}
        ${other_tests}/kelpa_mql_${KELPA_EDITION_SHARES_STORE_WITH}.exe ${run_disabled}
        --gtest_filter=MqlEditions.DISABLED_Write)
    add_test(NAME editions_mql_${edition}_read COMMAND ${mql_program} ${run_disabled}
        --gtest_filter=MqlEditions.DISABLED_ReadTheOtherEditions)
    set_tests_properties(editions_mql_${other_edition}_write editions_mql_${edition}_read PROPERTIES RUN_SERIAL TRUE ${one_test_passed})
    set_tests_properties(editions_mql_${other_edition}_write PROPERTIES DEPENDS ${edition}_mql_run FIXTURES_SETUP editions_mql_written)
    set_tests_properties(editions_mql_${edition}_read PROPERTIES FIXTURES_REQUIRED editions_mql_written)
endif()
