# The plugin and the test host need juce_audio_processors, which the program does not.
# Linking the module target would compile every module it depends on again (they are
# INTERFACE targets), so only the module's own sources are compiled here, against the
# include paths and definitions of the one library of modules (pelmora_juce).
#
# Two builds of this one module exist, because the hosting side of the framework's VST3
# and LV2 support must not go into the plugin itself: the plugin's wrappers compile the
# VST3 SDK for the client side, and the hosting code would bring a second copy of it.
#   pelmora_juce_processors       no hosting: what the plugin links
#   pelmora_juce_plugin_host      VST3 and LV2 hosting: what the tests' small host links

function(pelmora_juce_processors name)
    cmake_parse_arguments(P "HOSTING" "" "" ${ARGN})
    set(dir "${JUCE_MODULES_DIR}/juce_audio_processors")
    add_library(${name} STATIC "${dir}/juce_audio_processors.cpp")
    if(P_HOSTING)
        target_sources(${name} PRIVATE
            "${dir}/juce_audio_processors_ara.cpp"
            "${dir}/juce_audio_processors_lv2_libs.cpp")
        target_compile_definitions(${name} PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
    endif()
    target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_juce_audio_processors=1)
    # The SDK headers of the formats (header-only targets of the framework, no sources).
    target_link_libraries(${name} PUBLIC pelmora_juce juce::juce_vst3_headers juce::juce_lilv_headers juce::juce_ara_headers)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
