/*
 * Checks the embedded resources against a list of resource names paired with the file names they
 * came from. Each entry must be found by either name with the same data, and the total count must
 * match the list. Every SVG must parse with a positive width and height, and the three PNGs and
 * one font must decode.
 */
#include "ui/look/EmbeddedResources.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace
{
    // Resource name → original file name, as the window code asks for them.
    const std::pair<const char*, const char*> table[] = {
        { "chatview_bg_svg", "chatview_bg.svg" }, { "conversation_icon_svg", "conversation_icon.svg" },
        { "edit_icon_svg", "edit_icon.svg" }, { "edit_icon_white_svg", "edit_icon_white.svg" },
        { "input_avatar_icon_png", "input_avatar_icon.png" }, { "input_bar_bg_svg", "input_bar_bg.svg" },
        { "what_in_your_mind_svg", "what_in_your_mind.svg" }, { "new_chat_icon_svg", "new_chat_icon.svg" },
        { "plus_icon_svg", "plus_icon.svg" }, { "regenerate_button_bg_svg", "regenerate_button_bg.svg" },
        { "regenerate_icon_svg", "regenerate_icon.svg" }, { "search_icon_svg", "search_icon.svg" },
        { "send_button_svg", "send_button.svg" }, { "settings_icon_svg", "settings_icon.svg" },
        { "sidebar_logo_text_svg", "sidebar_logo_text.svg" }, { "thinking_icon_svg", "thinking_icon.svg" },
        { "sidebar_status_icon_svg", "sidebar_status_icon.svg" }, { "trash_icon_svg", "trash_icon.svg" },
        { "trash_icon_white_svg", "trash_icon_white.svg" }, { "user_avatar_circle_svg", "user_avatar_circle.svg" },
        { "user_avatar_icon_png", "user_avatar_icon.png" }, { "sidebar_arrow_left_svg", "sidebar_arrow_left.svg" },
        { "sidebar_arrow_right_svg", "sidebar_arrow_right.svg" }, { "sidebar_chat_selected_bg_svg", "sidebar_chat_selected_bg.svg" },
        { "sidebar_ai_avatar_svg", "sidebar_ai_avatar.svg" }, { "conversations_separator_bottom_svg", "conversations_separator_bottom.svg" },
        { "conversations_separator_top_svg", "conversations_separator_top.svg" }, { "chat_item_cutout_svg", "chat_item_cutout.svg" },
        { "chat_action_bg_svg", "chat_action_bg.svg" }, { "chat_action_cutout_svg", "chat_action_cutout.svg" },
        { "chat_selector_svg", "chat_selector.svg" }, { "about_row_bg_svg", "about_row_bg.svg" },
        { "sidebar_icon_svg", "sidebar_icon.svg" }, { "app_logo_final_png", "app_logo_final.png" },
        { "tone_haven_svg", "tone_haven.svg" }, { "subtractor_background_svg", "subtractor_background.svg" },
        { "subtractor_top_svg", "subtractor_top.svg" }, { "size_toggle_icon_svg", "size_toggle_icon.svg" },
        { "minimize_right_svg", "minimize_right.svg" }, { "minimize_up_svg", "minimize_up.svg" },
        { "expand_button_svg", "expand_button.svg" }, { "dark_theme_icon_svg", "dark_theme_icon.svg" },
        { "light_theme_icon_svg", "light_theme_icon.svg" }, { "light_switch_svg", "light_switch.svg" },
        { "dark_switch_svg", "dark_switch.svg" }, { "attachment_svg", "attachment.svg" }, { "copy_svg", "copy.svg" },
        { "text_edit_svg", "text_edit.svg" }, { "check_validation_svg", "check_validation.svg" },
        { "upload_overlay_svg", "upload_overlay.svg" }, { "imageicon_svg", "image-icon.svg" },
        { "audioupload_svg", "audio-upload.svg" }, { "mp3icon_svg", "mp3-icon.svg" }, { "zipicon_svg", "zip-icon.svg" },
        { "scroll_bottom_grey_svg", "scroll_bottom_grey.svg" }, { "scroll_bottom_white_svg", "scroll_bottom_white.svg" },
        { "Inter_18ptRegular_ttf", "Inter_18pt-Regular.ttf" }, { "Inter_18ptBold_ttf", "Inter_18pt-Bold.ttf" },
        { "Inter_18ptItalic_ttf", "Inter_18pt-Italic.ttf" }, { "Inter_18ptBoldItalic_ttf", "Inter_18pt-BoldItalic.ttf" },
        { "Inter_18ptMedium_ttf", "Inter_18pt-Medium.ttf" }, { "Inter_18ptMediumItalic_ttf", "Inter_18pt-MediumItalic.ttf" },
        { "Inter_18ptSemiBold_ttf", "Inter_18pt-SemiBold.ttf" }, { "Inter_18ptSemiBoldItalic_ttf", "Inter_18pt-SemiBoldItalic.ttf" },
        { "Inter_18ptLight_ttf", "Inter_18pt-Light.ttf" },
    };
}

TEST (Resources, EveryResourceIsFoundByBothNames)
{
    // An embedded resource left out of this table makes the counts differ even when every listed
    // lookup succeeds.
    EXPECT_EQ (EmbeddedResources::allResourceNames().size(), (int) std::size (table));
    for (auto& [name, file] : table)
    {
        // ASSERT stops the test at the first missing name, because the lookups below would then
        // compare against invalid data.
        auto byName = EmbeddedResources::byResourceName (name);
        ASSERT_TRUE (byName.isValid()) << name;
        EXPECT_EQ (EmbeddedResources::originalFilenameOf (name), file) << name;
        // Some file names differ from their resource name in more than the extension, such as
        // image-icon.svg for imageicon_svg, so the lookup by file name is checked on its own.
        auto byFile = EmbeddedResources::byOriginalFilename (file);
        EXPECT_EQ (byFile.bytes, byName.bytes) << file;
    }
    // An unknown name gives invalid data from one lookup and an empty file name from the other.
    EXPECT_FALSE (EmbeddedResources::byResourceName ("no_such_svg").isValid());
    EXPECT_TRUE (EmbeddedResources::originalFilenameOf ("no_such_svg").isEmpty());
}

TEST (Resources, EverySvgHasAnExplicitSizeAndParses)
{
    for (auto& [name, file] : table)
    {
        // Only resources ending in _svg are parsed; the PNG and font entries are skipped.
        if (! juce::String (name).endsWith ("_svg"))
            continue;
        // parseXML returns null when the text is not well-formed XML, which the assertion below
        // reports with the file name.
        auto xml = juce::parseXML (EmbeddedResources::byResourceName (name).asText());
        ASSERT_NE (xml, nullptr) << file;
        EXPECT_TRUE (xml->hasTagName ("svg")) << file;
        // getDoubleAttribute yields 0.0 for a missing attribute, so an SVG without an explicit
        // width or height fails these checks.
        EXPECT_GT (xml->getDoubleAttribute ("width"), 0.0) << file;
        EXPECT_GT (xml->getDoubleAttribute ("height"), 0.0) << file;
        EXPECT_NE (juce::Drawable::createFromSVG (*xml), nullptr) << file;
    }
}

TEST (Resources, RasterImagesAndFacesDecode)
{
    // Each PNG must decode to a square image at least 144 pixels on a side.
    for (auto* png : { "app_logo_final_png", "user_avatar_icon_png", "input_avatar_icon_png" })
    {
        auto data = EmbeddedResources::byResourceName (png);
        // loadFrom works out the image format from the data itself.
        auto image = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
        ASSERT_TRUE (image.isValid()) << png;
        EXPECT_EQ (image.getWidth(), image.getHeight()) << png;
        EXPECT_GE (image.getWidth(), 144) << png;
    }

    auto face = EmbeddedResources::byResourceName ("Inter_18ptSemiBold_ttf");
    // The typeface is built from the embedded bytes, and its reported name must be the font's
    // family name, not the file name.
    auto typeface = juce::Typeface::createSystemTypefaceFor (face.bytes, (size_t) face.size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Inter");
}
