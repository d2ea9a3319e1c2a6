# JUCE's module targets are INTERFACE libraries whose sources compile into every
# target that links them. We compile the modules once, into vandrel_juce, and every
# other target links that library instead of juce::juce_* directly.

add_library(vandrel_juce STATIC)

target_link_libraries(vandrel_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ZLIB::ZLIB)

# One configuration for every translation unit that sees JUCE headers.
target_compile_definitions(vandrel_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        # The VST3 host test loads our own bundle through JUCE's VST3 hosting.
        JUCE_PLUGINHOST_VST3=1
        # Linux audio: ALSA and JACK (also PipeWire's JACK server). JUCE opens the JACK
        # library at run time, so only its headers are needed to build.
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="Vandrel Clean")

# Re-export the module include paths and JUCE_MODULE_AVAILABLE_* definitions, which
# JUCE only attaches to direct linkers of the module targets.
target_include_directories(vandrel_juce INTERFACE
    $<TARGET_PROPERTY:vandrel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vandrel_juce INTERFACE
    $<TARGET_PROPERTY:vandrel_juce,COMPILE_DEFINITIONS>)

set_target_properties(vandrel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Warnings for our own targets only, never for JUCE's sources (JUCE's recommended set, which
# is larger for clang): with GCC (the plain and ThreadSanitizer trees) and clang (the
# AddressSanitizer tree) alike, a warning in our own code fails the build.
add_library(vandrel_warnings INTERFACE)
target_link_libraries(vandrel_warnings INTERFACE juce::juce_recommended_warning_flags)
if(VANDREL_WARNINGS_AS_ERRORS AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    target_compile_options(vandrel_warnings INTERFACE -Werror)
endif()
