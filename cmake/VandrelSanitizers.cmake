# Sanitizer builds instrument everything, JUCE included, so that races and memory
# errors inside JUCE calls made by our code are seen too.

if(VANDREL_SANITIZE STREQUAL "address")
    set(_vandrel_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
elseif(VANDREL_SANITIZE STREQUAL "thread")
    set(_vandrel_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(VANDREL_SANITIZE STREQUAL "fuzzer")
    # libFuzzer builds (clang only): coverage instrumentation everywhere, the fuzzer's
    # main() linked into the fuzz targets alone.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "Fuzz builds need clang (CXX=clang++)")
    endif()
    set(_vandrel_san_flags -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(NOT VANDREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VANDREL_SANITIZE must be empty, address, thread or fuzzer")
endif()

if(_vandrel_san_flags)
    add_compile_options(${_vandrel_san_flags} -g1)
    add_link_options(${_vandrel_san_flags})
    add_compile_definitions(VANDREL_SANITIZER_BUILD=1)
endif()
