# The window code, by concern: each sub-folder lists its own sources.
foreach(concern attach bubble chat editor input listen look markdown render)
    include(${CMAKE_CURRENT_LIST_DIR}/${concern}/Sources.cmake)
endforeach()
