list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DropOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HorizontalScrollViewport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImagePreviewOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UploadItemComponent.cpp)
