list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioConsent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContainerMigration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationSaver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedConversationStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationFileFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationTitles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterProcessFileLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LegacyStoreMigration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageKind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlatformPaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreMerge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreRecovery.cpp)
