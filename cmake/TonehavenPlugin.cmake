# Thin plug-in targets: the wrappers for VST3 and the standalone app, plus the factory entry.
juce_add_plugin(Tonehaven
    COMPANY_NAME "Larkwood"
    PRODUCT_NAME "Tonehaven"
    PLUGIN_NAME "Tonehaven"
    DESCRIPTION "AI mixing assistant"
    VERSION ${TONEHAVEN_VERSION}
    FORMATS VST3 Standalone
    PLUGIN_MANUFACTURER_CODE Lrkw
    PLUGIN_CODE Thvn
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Analyzer
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Tonehaven PRIVATE plugin/PluginEntry.cpp)
set_source_files_properties(plugin/PluginEntry.cpp PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(Tonehaven PUBLIC tonehaven_ui)
set_target_properties(Tonehaven PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Where the host-level tests and the README expect the bundle.
set(TONEHAVEN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Tonehaven_artefacts/$<CONFIG>/VST3/Tonehaven.vst3")

# Only the VST3 entry points are visible: no symbol of ours, JUCE's or the C++ library's can
# clash with a host's or another plug-in's.
set(TONEHAVEN_VST3_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/plugin/Vst3Exports.map)
target_link_options(Tonehaven_VST3 PRIVATE "LINKER:--version-script=${TONEHAVEN_VST3_EXPORTS}")
set_property(TARGET Tonehaven_VST3 APPEND PROPERTY LINK_DEPENDS ${TONEHAVEN_VST3_EXPORTS})

# A sanitized module takes the sanitizer's runtime from the program that loads it (the test binary
# or a helper of the same tree), so those symbols are left unresolved when the module is linked.
if(TONEHAVEN_SANITIZE)
    target_link_options(Tonehaven_VST3 PRIVATE "LINKER:-z,undefs")
endif()

# The version file travels with the binaries: inside the bundle, and beside the app.
add_custom_command(TARGET Tonehaven_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TONEHAVEN_VERSION_FILE} "$<TARGET_FILE_DIR:Tonehaven_VST3>/../Info.plist"
    VERBATIM)
add_custom_command(TARGET Tonehaven_Standalone POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TONEHAVEN_VERSION_FILE} "$<TARGET_FILE_DIR:Tonehaven_Standalone>/Tonehaven.Info.plist"
    VERBATIM)

# The package the project ships: Tonehaven-VERSION-linux.tar.gz in the build folder, holding the
# stripped VST3 bundle, the app and the app's version file.
set(TONEHAVEN_PACKAGE "${CMAKE_BINARY_DIR}/Tonehaven-${TONEHAVEN_VERSION}-${TONEHAVEN_PLATFORM_TAG}.tar.gz")
add_custom_command(OUTPUT ${TONEHAVEN_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${TONEHAVEN_VST3_BUNDLE} -DAPP=$<TARGET_FILE:Tonehaven_Standalone>
            -DVERSION_FILE=${TONEHAVEN_VERSION_FILE} -DSTAGE=${CMAKE_BINARY_DIR}/package-stage
            -DOUTPUT=${TONEHAVEN_PACKAGE} -P ${PROJECT_SOURCE_DIR}/cmake/MakePackage.cmake
    DEPENDS Tonehaven_VST3 Tonehaven_Standalone ${TONEHAVEN_VERSION_FILE} ${PROJECT_SOURCE_DIR}/cmake/MakePackage.cmake
    VERBATIM)
add_custom_target(tonehaven_package DEPENDS ${TONEHAVEN_PACKAGE})
