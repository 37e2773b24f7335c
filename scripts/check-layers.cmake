# Fails when a source file includes a header from a higher layer than its own.
#
#   cmake -DROOT=<source tree> -P scripts/check-layers.cmake
#
# Layers, lowest first (a file may include from its own layer and the ones below):
#   0 base/                              JSON text, alive flags, pools, the safe opener, file helpers
#   1 service/ store/ analysis/          network, conversations on disk, the mix analyser
#   2 advisor/                           the mix advisor: findings from the analyser's record
#   3 ui/look/ ui/render/                theme, fonts, icons, dialogs, paint scheduling
#   4 account/ update/ trending/ crash/  features: listeners, callbacks and their own views
#   5 plugin/                            the processor and the chat turns
#   6 ui/                                the editor and its parts
# plugin/PluginEntry.cpp makes the editor for the host and sits on top. Tools, the local service,
# tests, benchmarks and fuzz targets may use every layer and are not checked.
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED ROOT)
    set(ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(layer_names base service-store-analysis advisor look-render features plugin ui entry)

# Sets ${out} to the layer of a path relative to the tree, or -1 when it is not checked.
function(layer_of path out)
    if(path STREQUAL "plugin/PluginEntry.cpp")
        set(level 7)
    elseif(path MATCHES "^base/")
        set(level 0)
    elseif(path MATCHES "^(service|store|analysis)/")
        set(level 1)
    elseif(path MATCHES "^advisor/")
        set(level 2)
    elseif(path MATCHES "^ui/(look|render)/")
        set(level 3)
    elseif(path MATCHES "^(account|update|trending|crash)/")
        set(level 4)
    elseif(path MATCHES "^plugin/")
        set(level 5)
    elseif(path MATCHES "^ui/")
        set(level 6)
    else()
        set(level -1)
    endif()
    set(${out} ${level} PARENT_SCOPE)
endfunction()

set(folders base service store analysis advisor account update trending crash plugin ui)
set(files)
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    list(APPEND files ${found})
endforeach()
list(SORT files)

set(problems 0)
foreach(file IN LISTS files)
    layer_of("${file}" own)
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
        layer_of("${target}" theirs)
        if(theirs GREATER own)
            list(GET layer_names ${own} own_name)
            list(GET layer_names ${theirs} their_name)
            message("${file}: includes ${target} from a higher layer (${their_name} above ${own_name})")
            math(EXPR problems "${problems} + 1")
        endif()
    endforeach()
endforeach()

list(LENGTH files checked)
if(problems GREATER 0)
    message(FATAL_ERROR "${problems} upward include(s) in ${checked} files")
endif()
message("layers: ${checked} files, no upward includes")
