list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatTurnBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attach/AttachmentFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attach/AttachmentIntake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listen/CaptureFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listen/MixCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/AttachmentRecovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/AudioFollowUpRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/AutoRetryPolicy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/ChatHistoryWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/ChatTurnController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/MemoryMarkerFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/MemoryRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/SendRateLimiter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/TurnHashJob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/TurnRequestAssembler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat/TurnSummaries.cpp)
