# Compiler settings shared by every target of the project.
#
# Floating-point results must be the plain IEEE results the tests and the
# reference pictures expect, so contraction into fused multiply-adds is off and
# no option that relaxes float semantics is ever used.

add_library(zeroset_options INTERFACE)
target_compile_features(zeroset_options INTERFACE cxx_std_20)
target_compile_options(zeroset_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Werror
    -ffp-contract=off)

# The Qt-free core gets a few more warnings on top.
add_library(zeroset_core_options INTERFACE)
target_link_libraries(zeroset_core_options INTERFACE zeroset_options)
target_compile_options(zeroset_core_options INTERFACE
    -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion)

if(ZEROSET_SANITIZE)
    target_compile_options(zeroset_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(zeroset_options INTERFACE -fsanitize=address,undefined)
endif()

# zeroset_add_test(NAME SOURCES ... LIBS ...): one GoogleTest executable per unit,
# registered with CTest test by test.
function(zeroset_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeroset_options GTest::gtest_main)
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
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeroset_options)
endfunction()
