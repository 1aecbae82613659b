# The plugin's LV2 and VST3 wrappers are the framework's juce_audio_plugin_client, built
# from a copy of the module with the changes in cmake/plugin-client/*.patch applied in
# the order of their names. Each patch is a unified diff against the module as shipped
# (its lines ending in LF, as in the copy), paths relative to the module's folder
# (`--- a/LV2/juce_LV2_Client.cpp`); the head of each says what it changes and why.
#
# The copy is made at configure time into the build folder, and a file of it is written
# only when its text changes, so a configure rebuilds nothing that stayed the same.
# Another framework version than the one the patches were made for builds the module as
# shipped, with a warning; on that version a patch that does not apply stops the
# configure, since the plugin would silently lose what it mends.
#
# Use: pelmora_use_patched_plugin_client(<wrapper target>...) after juce_add_plugin, for
# the format targets (PelmoraPlugin_LV2, PelmoraPlugin_VST3).

set(PELMORA_PLUGIN_CLIENT_PATCHES_FOR "7.0.5")
set(_pelmora_client_module "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_pelmora_client_root "${CMAKE_BINARY_DIR}/juce-plugin-client")
set(_pelmora_client_copy "${_pelmora_client_root}/juce_audio_plugin_client")
file(GLOB _pelmora_client_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/plugin-client/*.patch")
list(SORT _pelmora_client_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pelmora_client_patches})
set(PELMORA_PLUGIN_CLIENT_PATCHED FALSE)

if(NOT JUCE_VERSION VERSION_EQUAL PELMORA_PLUGIN_CLIENT_PATCHES_FOR)
    message(WARNING "Pelmora: the framework is ${JUCE_VERSION}, not ${PELMORA_PLUGIN_CLIENT_PATCHES_FOR}: "
                    "the plugin's wrappers are built as shipped, without cmake/plugin-client/*.patch")
elseif(_pelmora_client_patches)
    find_program(PELMORA_PATCH patch REQUIRED)

    # A fresh staging copy with LF line ends, patched there.
    set(stage "${_pelmora_client_root}/stage")
    file(REMOVE_RECURSE "${stage}")
    file(GLOB_RECURSE files RELATIVE "${_pelmora_client_module}" "${_pelmora_client_module}/*")
    foreach(f IN LISTS files)
        file(READ "${_pelmora_client_module}/${f}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${stage}/${f}" "${text}")
    endforeach()

    foreach(p IN LISTS _pelmora_client_patches)
        execute_process(COMMAND "${PELMORA_PATCH}" -p1 --forward --no-backup-if-mismatch --batch -s -i "${p}"
                        WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Pelmora: ${p} does not apply to the framework's juce_audio_plugin_client:\n${out}")
        endif()
    endforeach()

    # Into the copy the build reads, file by file where the text changed.
    foreach(f IN LISTS files)
        configure_file("${stage}/${f}" "${_pelmora_client_copy}/${f}" COPYONLY)
    endforeach()
    file(REMOVE_RECURSE "${stage}")
    set(PELMORA_PLUGIN_CLIENT_PATCHED TRUE)
    list(LENGTH _pelmora_client_patches count)
    message(STATUS "Pelmora: the plugin's wrappers are built with ${count} patches of cmake/plugin-client")
endif()

function(pelmora_use_patched_plugin_client)
    if(NOT PELMORA_PLUGIN_CLIENT_PATCHED)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        # The wrapper's one source, and its includes of the module's own headers
        # (<juce_audio_plugin_client/...>), from the copy.
        string(REGEX REPLACE "^.*_" "" format "${target}")
        get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
        set(patched)
        foreach(s IN LISTS sources)
            string(REPLACE "${_pelmora_client_module}" "${_pelmora_client_copy}" s "${s}")
            list(APPEND patched "${s}")
        endforeach()
        set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${patched}")
        target_include_directories(${target} BEFORE PRIVATE "${_pelmora_client_root}")
    endforeach()
endfunction()
