# JUCE's modules are INTERFACE targets: every target that links them compiles their
# sources again. They are compiled once here, into one static library that the
# application, the tests and the benchmarks all link.

add_library(pelmora_juce STATIC)

target_link_libraries(pelmora_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        # For the update check, which calls libcurl itself (src/update/HttpsFetch.cpp).
        # The framework's own web streams are built without it (JUCE_USE_CURL=0 below;
        # they then speak plain http only, and nothing here fetches through them), so
        # code that does not run the update check has no reference to curl and the
        # linker (--as-needed) leaves it out: the plugin brings neither libcurl nor its
        # 28 libraries into a host.
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags)

target_compile_definitions(pelmora_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_XRANDR=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        # The name of the program's client on the ALSA sequencer, the same in the
        # application, the tests and the benchmarks.
        JUCE_ALSA_MIDI_NAME="Pelmora")

# Hand the modules' include paths and definitions on, but not their sources.
target_include_directories(pelmora_juce
    INTERFACE $<TARGET_PROPERTY:pelmora_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(pelmora_juce
    INTERFACE $<TARGET_PROPERTY:pelmora_juce,COMPILE_DEFINITIONS>)

set_target_properties(pelmora_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Warnings for the program's own code.
add_library(pelmora_warnings INTERFACE)
target_compile_options(pelmora_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
