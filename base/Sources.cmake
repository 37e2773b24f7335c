list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BeforeJuceShutdown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserOpener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelayedCalls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedWorkerServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp)
