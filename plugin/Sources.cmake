list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatTurnBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessorChat.cpp)
