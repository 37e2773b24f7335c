list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AsyncAudioAnalyzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioAnalyzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioContentSniffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioFileDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioMeasurements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KWeightingFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoudnessAccum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeasurementPass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mpg123AudioFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mpg123AudioReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MpegFrameScanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegularFileStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortReadGuardStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumAccum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumBands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumTransform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TruePeakDetector.cpp)
