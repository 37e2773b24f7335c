list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StoreTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationModelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationTitleTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationFilesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreSharingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataLayoutTests.cpp)

# A second plug-in instance that the shared-store tests start as a real process.
add_executable(tonehaven_store_helper ${CMAKE_CURRENT_LIST_DIR}/StoreTestHelper.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/StoreTestHelper.cpp PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(tonehaven_store_helper PRIVATE tonehaven_core)
set_target_properties(tonehaven_store_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven_store_helper)
