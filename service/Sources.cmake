list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AnswerOrigin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioAttachmentUploader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatConnectionTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatJobTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatRequestTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatServiceSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatStreamer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClientVersionHooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpConnection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkReachability.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenAIClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReachabilityProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceEndpoints.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SseStreamParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamDeltaDispatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavilyClient.cpp)
