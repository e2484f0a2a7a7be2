# The helpers that add the test, benchmark and fuzz programs, one call per
# program.

# zeroset_add_test(NAME SOURCES ... LIBS ... [GUI] [PROGRAM] [REFERENCE] [OWN_MAIN]):
# one GoogleTest executable per unit, registered with CTest test by test.
#   GUI        only built with the GUI (ZEROSET_GUI);
#   PROGRAM    runs the zeroset program: ZEROSET_PROGRAM names it, and the test
#              is built after it (implies GUI);
#   REFERENCE  reads the reference pictures and triangle lists:
#              ZEROSET_REFERENCE_DIR names their folder;
#   OWN_MAIN   brings its own main (a QApplication before any test runs).
function(zeroset_add_test name)
    cmake_parse_arguments(ARG "GUI;PROGRAM;REFERENCE;OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
    if((ARG_GUI OR ARG_PROGRAM) AND NOT ZEROSET_GUI)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_OWN_MAIN)
        set(main GTest::gtest)
    else()
        set(main GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeroset_test_support zeroset_options
        ${main})
    if(ARG_PROGRAM)
        target_compile_definitions(${name} PRIVATE ZEROSET_PROGRAM="$<TARGET_FILE:zeroset>")
        add_dependencies(${name} zeroset)
    endif()
    if(ARG_REFERENCE)
        target_compile_definitions(${name} PRIVATE
            ZEROSET_REFERENCE_DIR="${PROJECT_SOURCE_DIR}/tests/data/reference")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# zeroset_add_benchmark(NAME SOURCES ... LIBS ...): one Google Benchmark executable.
function(zeroset_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeroset_options benchmark::benchmark)
endfunction()

# zeroset_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target (clang only).
function(zeroset_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeroset_options)
endfunction()
