# One static library holds the JUCE modules and every piece of code that is not a window (the
# core); a second one holds the window code. Every executable links these two, so the JUCE
# modules are compiled exactly once per build tree.

set(TONEHAVEN_JUCE_DEFINITIONS
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    "kVstVersionString=\"VST 3.8.0\"")

pkg_check_modules(TONEHAVEN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libmpg123 libcurl libwebp libpng libjpeg zlib freetype2 fontconfig alsa)

set(TONEHAVEN_CORE_SOURCES)
set(TONEHAVEN_UI_SOURCES)
foreach(folder base plugin service store analysis advisor account update trending crash ui)
    include(${PROJECT_SOURCE_DIR}/${folder}/Sources.cmake)
endforeach()

# Warnings apply to our own files only; the JUCE module sources compiled into the same library
# keep their own settings. This is JUCE's recommended warning level for GCC, plus a few more.
set(TONEHAVEN_WARNING_OPTIONS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    -Wno-ignored-qualifiers -Wswitch-enum
    -Wredundant-decls -Wno-strict-overflow -Wshadow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant
    -Wnon-virtual-dtor -Wno-missing-field-initializers
    # GCC 12 misreads the iterator bookkeeping inside juce::ListenerList; clang has no such option
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

add_library(tonehaven_core STATIC ${TONEHAVEN_CORE_SOURCES})
set_source_files_properties(${TONEHAVEN_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(tonehaven_core
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
        juce::juce_audio_devices juce::juce_audio_utils juce::juce_dsp
        juce::juce_cryptography juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::TONEHAVEN_CODECS
        Threads::Threads)
find_package(Threads REQUIRED)
# Update packages are checked against their Ed25519 signature with OpenSSL's libcrypto.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(tonehaven_core PUBLIC OpenSSL::Crypto)
target_compile_definitions(tonehaven_core
    PUBLIC ${TONEHAVEN_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:tonehaven_core,COMPILE_DEFINITIONS>)
target_include_directories(tonehaven_core
    PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
    INTERFACE $<TARGET_PROPERTY:tonehaven_core,INCLUDE_DIRECTORIES>)
# Hidden visibility keeps the plug-in module unloadable: default-visibility statics of inline
# functions become GNU "unique" symbols, and a module holding one is never unmapped by dlclose.
set_target_properties(tonehaven_core PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_features(tonehaven_core PUBLIC cxx_std_17)

# The analyser's spectrum runs one 8192-point transform per 4096 samples. JUCE's FFT falls back
# to a slow generic engine on Linux (and plans FFTW without SIMD when handed it), so the
# analyser calls FFTW itself when it is available. FFTW is GPL-licensed: builds that may not
# link it turn this off and get JUCE's FFT.
option(TONEHAVEN_USE_FFTW "Let the audio analyser use FFTW (fftw3f) for its spectrum" ON)
if(TONEHAVEN_USE_FFTW)
    pkg_check_modules(TONEHAVEN_FFTW REQUIRED IMPORTED_TARGET fftw3f)
    target_link_libraries(tonehaven_core PUBLIC PkgConfig::TONEHAVEN_FFTW)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/analysis/SpectrumTransform.cpp
        PROPERTIES COMPILE_DEFINITIONS TONEHAVEN_HAVE_FFTW=1)
endif()

# A ThreadSanitizer tree has no window code.
if(TONEHAVEN_CORE_ONLY)
    return()
endif()

include(${PROJECT_SOURCE_DIR}/resources/Resources.cmake)

add_library(tonehaven_ui STATIC ${TONEHAVEN_UI_SOURCES})
set_source_files_properties(${TONEHAVEN_UI_SOURCES} PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(tonehaven_ui PUBLIC tonehaven_core tonehaven_resources)
set_target_properties(tonehaven_ui PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
