list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InstalledPluginVersion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageSignature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateChecker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateDownloadJob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateDownloader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateInstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateOverlayModel.cpp)
list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UpdateRequiredOverlay.cpp)
