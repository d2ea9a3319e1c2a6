# Sanitizer builds instrument everything, JUCE included, so that races and memory
# errors inside JUCE calls made by our code are seen too.
#
# An AddressSanitizer build with clang also carries libFuzzer's coverage instrumentation
# (fuzzer-no-link), so that the fuzz targets build in the same tree as the test suite:
# only they link libFuzzer itself (tests/fuzz). GCC has no libFuzzer; its AddressSanitizer
# build has no fuzz targets.

if(VANDREL_SANITIZE STREQUAL "address")
    set(_vandrel_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        list(APPEND _vandrel_san_flags -fsanitize=fuzzer-no-link)
        set(VANDREL_FUZZ_TARGETS ON)
    endif()
elseif(VANDREL_SANITIZE STREQUAL "thread")
    set(_vandrel_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VANDREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VANDREL_SANITIZE must be empty, address or thread")
endif()

if(_vandrel_san_flags)
    add_compile_options(${_vandrel_san_flags} -g1)
    add_link_options(${_vandrel_san_flags})
    add_compile_definitions(VANDREL_SANITIZER_BUILD=1)
endif()
