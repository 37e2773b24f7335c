# The resource table: our SVG icons, PNG images rendered from our own drawings at build time, and
# the Inter faces from Debian's fonts-inter package. Every file keeps the name the code asks for;
# juceaide turns "image-icon.svg" into the resource name "imageicon_svg" and keeps the file name
# as the resource's original file name.

set(TONEHAVEN_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/resources)
set(TONEHAVEN_GENERATED_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${TONEHAVEN_GENERATED_RESOURCE_DIR})

set(TONEHAVEN_ICON_NAMES
    about_row_bg attachment audio-upload chat_action_bg chat_action_cutout chat_item_cutout
    chat_selector chatview_bg check_validation conversation_icon conversations_separator_bottom
    conversations_separator_top copy dark_switch dark_theme_icon edit_icon edit_icon_white
    expand_button image-icon input_bar_bg light_switch light_theme_icon minimize_right minimize_up
    mp3-icon new_chat_icon plus_icon regenerate_button_bg regenerate_icon scroll_bottom_grey
    scroll_bottom_white search_icon send_button settings_icon sidebar_ai_avatar sidebar_arrow_left
    sidebar_arrow_right sidebar_chat_selected_bg sidebar_icon sidebar_logo_text sidebar_status_icon
    size_toggle_icon subtractor_background subtractor_top text_edit thinking_icon tone_haven
    trash_icon trash_icon_white upload_overlay user_avatar_circle what_in_your_mind zip-icon)

set(TONEHAVEN_RESOURCE_FILES)
foreach(icon IN LISTS TONEHAVEN_ICON_NAMES)
    list(APPEND TONEHAVEN_RESOURCE_FILES ${TONEHAVEN_RESOURCE_DIR}/icons/${icon}.svg)
endforeach()

# Inter faces: Debian ships them as OpenType (CFF) files; FreeType reads them from memory like
# TrueType ones, and the resource table keeps the file names the code asks for.
set(TONEHAVEN_INTER_FACES Regular Bold Italic BoldItalic Medium MediumItalic SemiBold SemiBoldItalic Light)
foreach(face IN LISTS TONEHAVEN_INTER_FACES)
    file(GLOB_RECURSE found /usr/share/fonts/Inter-${face}.otf)
    list(LENGTH found count)
    if(count EQUAL 0)
        message(FATAL_ERROR "The Inter face Inter-${face}.otf was not found under /usr/share/fonts. "
                            "Install Debian's fonts-inter package (scripts/install-deps.sh does).")
    endif()
    list(GET found 0 face_file)
    set(target_file ${TONEHAVEN_GENERATED_RESOURCE_DIR}/Inter_18pt-${face}.ttf)
    configure_file(${face_file} ${target_file} COPYONLY)
    list(APPEND TONEHAVEN_RESOURCE_FILES ${target_file})
endforeach()

# Raster images, drawn as SVG and rendered at three times their largest display size.
add_executable(tonehaven_art_render ${TONEHAVEN_RESOURCE_DIR}/ArtRender.cpp)
set_source_files_properties(${TONEHAVEN_RESOURCE_DIR}/ArtRender.cpp PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(tonehaven_art_render PRIVATE tonehaven_core)
set(TONEHAVEN_RASTER_IMAGES "app_logo_final 168 168" "user_avatar_icon 144 144" "input_avatar_icon 144 144")
foreach(entry IN LISTS TONEHAVEN_RASTER_IMAGES)
    separate_arguments(parts UNIX_COMMAND "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 width)
    list(GET parts 2 height)
    set(png ${TONEHAVEN_GENERATED_RESOURCE_DIR}/${name}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND tonehaven_art_render ${TONEHAVEN_RESOURCE_DIR}/art/${name}.svg ${png} ${width} ${height}
        DEPENDS tonehaven_art_render ${TONEHAVEN_RESOURCE_DIR}/art/${name}.svg
        VERBATIM)
    list(APPEND TONEHAVEN_RESOURCE_FILES ${png})
endforeach()

# juce_add_binary_data insists that every input exists at configure time, which the rendered
# images do not, so the same juceaide step is set up here with proper file dependencies.
set(TONEHAVEN_BINARY_DATA_DIR ${CMAKE_BINARY_DIR}/juce_binarydata_tonehaven_resources/JuceLibraryCode)
file(MAKE_DIRECTORY ${TONEHAVEN_BINARY_DATA_DIR})
set(TONEHAVEN_BINARY_DATA_OUTPUTS)
list(LENGTH TONEHAVEN_RESOURCE_FILES resource_count)
foreach(index RANGE 1 ${resource_count})
    list(APPEND TONEHAVEN_BINARY_DATA_OUTPUTS ${TONEHAVEN_BINARY_DATA_DIR}/BinaryData${index}.cpp)
endforeach()
list(JOIN TONEHAVEN_RESOURCE_FILES "\n" resource_lines)
file(WRITE ${TONEHAVEN_BINARY_DATA_DIR}/input_file_list "${resource_lines}\n")
add_custom_command(OUTPUT ${TONEHAVEN_BINARY_DATA_OUTPUTS} ${TONEHAVEN_BINARY_DATA_DIR}/BinaryData.h
    COMMAND juce::juceaide binarydata BinaryData BinaryData.h ${TONEHAVEN_BINARY_DATA_DIR}
            ${TONEHAVEN_BINARY_DATA_DIR}/input_file_list
    DEPENDS ${TONEHAVEN_BINARY_DATA_DIR}/input_file_list ${TONEHAVEN_RESOURCE_FILES}
    VERBATIM)

add_library(tonehaven_resources STATIC ${TONEHAVEN_BINARY_DATA_OUTPUTS} ${TONEHAVEN_BINARY_DATA_DIR}/BinaryData.h)
target_include_directories(tonehaven_resources INTERFACE ${TONEHAVEN_BINARY_DATA_DIR})
target_compile_features(tonehaven_resources PRIVATE cxx_std_17)
set_target_properties(tonehaven_resources PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
