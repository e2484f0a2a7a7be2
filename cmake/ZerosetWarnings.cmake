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

# Sanitizers (ZEROSET_SANITIZE): AddressSanitizer and the undefined-behaviour
# checks on every target, pointer arithmetic that leaves its object or starts
# from a null pointer included. A finding ends the program, so a test or fuzz
# run fails on it.
#
# Left out on purpose, because this code means them: division of doubles by
# zero (IEEE infinities and NaNs, which the fault rule then classifies) and
# unsigned wrap-around (the magnitude of the most negative whole exponent, the
# bit tricks of the triangle fill, the standard library's random engines).
#
# With clang the core also checks implicit integer conversions that change a
# value (truncation, sign change). The core builds with -Wconversion and
# -Wsign-conversion, so every intended narrowing there is written out; an
# implicit one that changes a value slipped past the warnings. The standard
# library's own conversions are exempted in SanitizerIgnoreList.txt.
if(ZEROSET_SANITIZE)
    set(sanitizers address,undefined,pointer-overflow)
    target_compile_options(zeroset_options INTERFACE
        -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(zeroset_options INTERFACE -fsanitize=${sanitizers})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(zeroset_core_options INTERFACE
            -fsanitize=implicit-integer-truncation,implicit-integer-sign-change
            -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/SanitizerIgnoreList.txt)
    endif()
endif()

# Fuzzing (ZEROSET_FUZZ, clang only): every target carries libFuzzer's coverage
# instrumentation, so the fuzzer sees the paths it takes through the libraries,
# not only through its own source; zeroset_add_fuzzer links the driver.
if(ZEROSET_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz targets need clang (set CXX=clang++ or use the fuzz preset).")
    endif()
    target_compile_options(zeroset_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
