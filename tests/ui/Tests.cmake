list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkdownParserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubbleTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableComponentTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TypographyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconCacheTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatHistoryPagerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationSaverTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ComponentTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatWindowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatViewTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionStressTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InputTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentWindowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListenWindowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowLifetimeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AvatarTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderSchedulerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PaintManagerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollAndMonitorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CursorSyncTests.cpp)

# The snapshot tool runs as its own process in a test.
list(APPEND TONEHAVEN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SnapshotToolTests.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SnapshotToolTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_SNAPSHOT_TOOL=\"$<TARGET_FILE:tonehaven-snapshot>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-snapshot)
