list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ClientVersionHooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpConnection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkReachability.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReachabilityProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClientStreaming.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClientTitles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClientTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClientUpload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceEndpoints.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SseStreamParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamDeltaDispatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavilyClient.cpp)
