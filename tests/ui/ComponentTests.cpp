/*
 * Checks the shared look components one at a time: icon buttons, the new-chat button's long press,
 * the fade animator, the blurred backdrop snapshot, area-average resampling, tooltip bubbles,
 * scroll-thumb and context-menu metrics, and the glassy dialog. Components are rendered to images,
 * and their pixels or returned geometry are compared with exact numbers. The helpers measure an
 * image's strongest alpha and paint a half-black, half-white component, which gives the backdrop a
 * hard edge to blur. Tests built on EditorTest open an editor first to borrow its icon cache. The
 * other tests build components on their own and drive the message loop through the testsupport
 * pump and runUntil helpers.
 */
#include "UiTestSupport.h"

#include "support/MessageLoop.h"
#include "ui/look/CachedBlurredBackdrop.h"
#include "ui/look/CustomTooltipWindow.h"
#include "ui/look/Fade.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconButton.h"
#include "ui/look/MinimalContextMenuLookAndFeel.h"
#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/editor/VuveraLookAndFeel.h"

using uitest::EditorTest;

namespace
{
    // Scans every pixel and returns the largest alpha scaled to 0..1, so an icon drawn somewhere
    // at full opacity gives 1.0 and a blank image gives 0.0.
    float maxAlpha (const juce::Image& image)
    {
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return (float) best / 255.0f;
    }

    // Fills white, then paints the left half black, leaving one vertical black/white edge at x =
    // width / 2; on the 200-wide parent used below the edge sits at x = 100.
    struct Painted final : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.fillRect (getLocalBounds().removeFromLeft (getWidth() / 2));
        }
    };
}

using IconButtons = EditorTest;

// Compares the peak alpha of the same 40x40 button before and after disabling it: with an enabled
// peak near 1.0, the disabled peak must come out at about 0.3, within 0.02.
TEST_F (IconButtons, DisabledButtonDrawsItsIconAtThirtyPercent)
{
    auto& e = open();
    IconButton button ("Plus", e.getIconCache(), "plus_icon.svg", juce::Colours::red, juce::Colours::blue);
    button.setSize (40, 40);
    const float enabled = maxAlpha (uitest::snapshot (button));
    button.setEnabled (false);
    const float disabled = maxAlpha (uitest::snapshot (button));
    EXPECT_GT (enabled, 0.95f);
    EXPECT_NEAR (disabled, 0.3f * enabled, 0.02f);
}

// Each row gives the icon, the expected ARGB when idle and when either flag is set, and the share
// of the button the icon fills. Plus and the toggles take the passed normal and hover colours. The
// grey edit and delete icons ignore them and use 0xff868686 in every state. The white variants
// return a tint whose ARGB is 0.
TEST_F (IconButtons, TintAndIconShareFollowTheirNames)
{
    auto& e = open();
    const juce::Colour normal (0xff112233), hover (0xff445566);
    struct Case { const char* name; const char* icon; juce::uint32 idle, highlighted; float fraction; };
    const Case cases[] = {
        { "Plus", "plus_icon.svg", 0xff112233, 0xff445566, 0.5f },
        { "Edit", "edit_icon.svg", 0xff868686, 0xff868686, 0.5f },
        { "Delete", "trash_icon.svg", 0xff868686, 0xff868686, 0.5f },
        { "Edit", "edit_icon_white.svg", 0, 0, 0.5f },
        { "Delete", "trash_icon_white.svg", 0, 0, 0.5f },
        { "SizeToggle", "minimize_right.svg", 0xff112233, 0xff445566, 0.4f },
        { "Expand", "expand_button.svg", 0xff112233, 0xff445566, 0.4f },
        { "DarkThemeToggle", "dark_switch.svg", 0xff112233, 0xff445566, 0.4f },
        { "Send", "send_button.svg", 0xff112233, 0xff445566, 1.0f },
    };
    for (auto& c : cases)
    {
        IconButton button (c.name, e.getIconCache(), c.icon, normal, hover);
        // Either flag alone must give the highlighted colour, so hover and press share one tint.
        EXPECT_EQ (button.tintFor (false, false).getARGB(), c.idle) << c.icon;
        EXPECT_EQ (button.tintFor (true, false).getARGB(), c.highlighted) << c.icon;
        EXPECT_EQ (button.tintFor (false, true).getARGB(), c.highlighted) << c.icon;
        // Fractions are 0.5 for plus, edit and delete, 0.4 for the size, expand and theme toggles,
        // and 1.0 for send.
        EXPECT_FLOAT_EQ (button.iconFraction(), c.fraction) << c.name;
    }
}

// On a 100x50 button the hit area is a square around the centre (50, 25). The pairs bracket its
// edges: x 59 is in and 61 is out, and y 34 is in and 36 is out, so the half-side lies between 9
// and 11 pixels. A corner point is always outside.
TEST_F (IconButtons, OnlyTheCentreSquareTakesTheMouse)
{
    auto& e = open();
    IconButton button ("Plus", e.getIconCache(), "plus_icon.svg", juce::Colours::red, juce::Colours::blue);
    button.setSize (100, 50);
    EXPECT_TRUE (button.hitTest (50, 25));
    EXPECT_TRUE (button.hitTest (59, 34));
    EXPECT_FALSE (button.hitTest (61, 25));
    EXPECT_FALSE (button.hitTest (50, 36));
    EXPECT_FALSE (button.hitTest (5, 5));
}

using NewChatButton = EditorTest;

// The test calls the mouse handlers directly with synthetic events. A 6-pixel drag from the press
// point stays inside the 8-pixel slack, so the timer still fires. The loop is pumped for up to 5
// seconds, until the callback has run.
TEST_F (NewChatButton, HoldingFiresTheLongPressOnceAndFlagsTheClick)
{
    auto& e = open();
    NewChatButtonWithBackground button ("+ New chat", e.getIconCache());
    button.setSize (220, 37);
    int fired = 0;
    button.setLongPressCallback ([&fired] { ++fired; });

    button.mouseDown (uitest::mouseAt (button, { 30, 18 }, { 30, 18 }));
    button.mouseDrag (uitest::mouseAt (button, { 36, 18 }, { 30, 18 }));   // within 8 pixels
    ASSERT_TRUE (testsupport::runUntil ([&] { return fired > 0; }, 5000));
    EXPECT_EQ (fired, 1);
    // consumeLongPress reports the flag once and clears it, so the click that follows the release
    // is swallowed exactly once.
    EXPECT_TRUE (button.consumeLongPress());
    EXPECT_FALSE (button.consumeLongPress());
}

// A 10-pixel drag goes beyond the slack and must cancel the long press at once, before any
// pumping; the 900 ms pump then shows that nothing fires late.
TEST_F (NewChatButton, MovingTenPixelsCancelsTheLongPress)
{
    auto& e = open();
    NewChatButtonWithBackground button ("+ New chat", e.getIconCache());
    button.setSize (220, 37);
    int fired = 0;
    button.setLongPressCallback ([&fired] { ++fired; });

    button.mouseDown (uitest::mouseAt (button, { 30, 18 }, { 30, 18 }));
    button.mouseDrag (uitest::mouseAt (button, { 40, 18 }, { 30, 18 }));
    EXPECT_FALSE (button.isLongPressPending());
    testsupport::pump (900);
    EXPECT_EQ (fired, 0);
    EXPECT_FALSE (button.consumeLongPress());

    // A press released straight away also leaves the callback unfired, so an ordinary click never
    // triggers it.
    button.mouseDown (uitest::mouseAt (button, { 30, 18 }, { 30, 18 }));
    button.mouseUp (uitest::mouseAt (button, { 30, 18 }, { 30, 18 }));
    testsupport::pump (900);
    EXPECT_EQ (fired, 0);
}

// fade::start keeps its Animator in the given slot, moves the component's alpha to the target over
// the given milliseconds and calls the callback at the end; the slot still holds the stopped
// animator afterwards.
TEST (Fade, ReachesTheTargetExactlyAndPostsOnDone)
{
    juce::Component c;
    std::unique_ptr<fade::Animator> slot;
    bool done = false;
    fade::start (c, slot, 0.25f, 60, [&done] { done = true; });
    ASSERT_TRUE (testsupport::runUntil ([&] { return done; }, 5000));
    EXPECT_NEAR (c.getAlpha(), 0.25f, 1.0f / 255.0f); // components keep alpha in 8 bits
    EXPECT_FALSE (slot->isRunning());

    // The samples fit 4t³ on the first half (0.25 gives 0.0625) and 1 - (2 - 2t)³ / 2 on the
    // second (0.75 gives 1 - 0.125 / 2 = 0.9375), with 0.5 fixed at the midpoint.
    EXPECT_FLOAT_EQ (fade::easeInOutCubic (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (fade::easeInOutCubic (0.25f), 0.0625f);
    EXPECT_FLOAT_EQ (fade::easeInOutCubic (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (fade::easeInOutCubic (0.75f), 0.9375f);
    EXPECT_FLOAT_EQ (fade::easeInOutCubic (1.0f), 1.0f);
}

// A second fade on the same slot replaces the first: the 5-second fade to 0 is dropped without its
// callback, and the 1 ms fade to 0.5 settles. Destroying the component in the middle of a fade
// stops the animator without calling its callback. The extra 50 ms pump gives any callback still
// in the queue the chance to run.
TEST (Fade, ANewFadeReplacesTheRunningOneAndAGoneComponentStopsIt)
{
    auto c = std::make_unique<juce::Component>();
    std::unique_ptr<fade::Animator> slot;
    bool firstDone = false;
    fade::start (*c, slot, 0.0f, 5000, [&firstDone] { firstDone = true; });
    // An empty callback is accepted.
    fade::start (*c, slot, 0.5f, 1, {});
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! slot->isRunning(); }, 5000));
    EXPECT_NEAR (c->getAlpha(), 0.5f, 1.0f / 255.0f);
    EXPECT_FALSE (firstDone);

    bool done = false;
    fade::start (*c, slot, 1.0f, 200, [&done] { done = true; });
    c.reset();
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! slot->isRunning(); }, 5000));
    testsupport::pump (50);
    EXPECT_FALSE (done);
}

// Passing 0.5 as the second argument turns the 100-pixel-wide overlay into a 50-pixel-wide image,
// so that argument scales the snapshot, while getArea keeps the overlay's unscaled bounds in the
// parent.
TEST (BlurredBackdrop, SnapshotsOnlyWhatLiesUnderTheOverlay)
{
    Painted parent;
    parent.setSize (200, 100);
    juce::Component overlay;
    CachedBlurredBackdrop backdrop;

    backdrop.refreshFrom (overlay, 1.0f, 2.0f, true);
    EXPECT_FALSE (backdrop.getImage().isValid());   // no parent

    // Once added, the overlay covers x 50..150 of the parent, so the black/white edge at x 100
    // falls in its middle.
    parent.addAndMakeVisible (overlay);
    overlay.setBounds (50, 0, 100, 100);
    backdrop.refreshFrom (overlay, 0.5f, 2.0f, true);
    ASSERT_TRUE (backdrop.getImage().isValid());
    EXPECT_EQ (backdrop.getImage().getWidth(), 50);
    EXPECT_EQ (backdrop.getArea(), juce::Rectangle<int> (50, 0, 100, 100));
    // The overlay is still visible after the snapshot.
    EXPECT_TRUE (overlay.isVisible());

    // The hard black/white edge at the middle is softened on both sides.
    const auto& image = backdrop.getImage();
    // In the 50-wide image the edge is at x 25. Pixel 0 and pixel 49 lie far enough from it to
    // stay pure black and pure white, while pixel 24, right beside it, must be a blend.
    const int y = image.getHeight() / 2;
    EXPECT_LT (image.getPixelAt (0, y).getBrightness(), 0.05f);
    EXPECT_GT (image.getPixelAt (image.getWidth() - 1, y).getBrightness(), 0.95f);
    const float nearEdge = image.getPixelAt (image.getWidth() / 2 - 1, y).getBrightness();
    EXPECT_GT (nearEdge, 0.1f);
    EXPECT_LT (nearEdge, 0.9f);

    // An overlay placed wholly outside the 200x100 parent has nothing under it, so the image is
    // cleared.
    overlay.setBounds (300, 0, 50, 50);
    backdrop.refreshFrom (overlay, 1.0f, 2.0f, false);
    EXPECT_FALSE (backdrop.getImage().isValid());
}

// Each output pixel averages the source pixels it covers, weighted by how much of each it covers.
// With one output over all three pixels the result is (0x00 + 0x60 + 0xc0) / 3 = 288 / 3 = 0x60.
TEST (HiDPIImage, AreaAveragingTakesTheMeanOfCoveredPixels)
{
    juce::Image source (juce::Image::ARGB, 3, 1, true);
    source.setPixelAt (0, 0, juce::Colour (0xff000000));
    source.setPixelAt (1, 0, juce::Colour (0xff606060));
    source.setPixelAt (2, 0, juce::Colour (0xffc0c0c0));

    auto one = HiDPIImageComponent::resampleByAreaAverage (source, 1, 1);
    EXPECT_EQ (one.getPixelAt (0, 0).getRed(), 0x60);

    // Two outputs over three inputs: each covers one and a half pixels.
    auto two = HiDPIImageComponent::resampleByAreaAverage (source, 2, 1);
    // The first output covers all of pixel 0 and half of pixel 1: (0 + 0.5 × 0x60) / 1.5 = 0x20.
    // The second covers half of pixel 1 and all of pixel 2: (48 + 192) / 1.5 = 0xa0.
    EXPECT_EQ (two.getPixelAt (0, 0).getRed(), 0x20);
    EXPECT_EQ (two.getPixelAt (1, 0).getRed(), 0xa0);
}

// bubbleSizeFor adds about 20 pixels of width to the 12-point text and caps the width at 340,
// however long the text. placeBubble puts the bubble 12 pixels right of the point, at the same
// height.
TEST (Tooltip, BubbleIsPaddedAndKeptInsideTheParent)
{
    auto bubble = CustomTooltipWindow::bubbleSizeFor ("Resize");
    const float text = getInterFont (12.0f, 400).getStringWidthFloat ("Resize");
    EXPECT_NEAR (bubble.getWidth(), text + 20.0f, 2.0f);
    EXPECT_GT (bubble.getHeight(), 12);

    auto wide = CustomTooltipWindow::bubbleSizeFor (juce::String::repeatedString ("word ", 200));
    EXPECT_LE (wide.getWidth(), 340);

    const juce::Rectangle<int> parent (0, 0, 400, 300), size (0, 0, 80, 24);
    EXPECT_EQ (CustomTooltipWindow::placeBubble ({ 100, 100 }, size, parent), juce::Rectangle<int> (112, 100, 80, 24));
    // Near the corner the bubble would overrun the parent, so it is pulled back flush with the
    // right and bottom edges: 400 - 80 = 320 and 300 - 24 = 276.
    EXPECT_EQ (CustomTooltipWindow::placeBubble ({ 390, 290 }, size, parent), juce::Rectangle<int> (320, 276, 80, 24));
}

// Dragging outranks hovering. In the dark theme the thumb is white, at alpha 0xb0 while dragged,
// 0x90 when hovered and 0x60 when idle. In light it is black, at 0x90, 0x70 and 0x55, and the
// light row with both flags set takes the dragging value.
TEST (LookAndFeel, ScrollThumbAlphaByThemeAndState)
{
    using LF = TonehavenAudioProcessorEditor::VuveraLookAndFeel;
    struct Case { bool dark, dragging, hovered; juce::uint32 argb; };
    const Case cases[] = {
        { true, true, false, 0xb0ffffff }, { true, false, true, 0x90ffffff }, { true, false, false, 0x60ffffff },
        { false, true, true, 0x90000000 }, { false, false, true, 0x70000000 }, { false, false, false, 0x55000000 },
    };
    for (auto& c : cases)
        EXPECT_EQ (LF::scrollThumbColour (c.dark, c.dragging, c.hovered).getARGB(), c.argb) << c.dark << c.dragging << c.hovered;
}

// The context-menu look-and-feel is one shared instance. An item is as wide as its 14-point text,
// rounded, plus 36 pixels, and is at least 26 tall. A larger standard height such as 30 is kept. A
// separator is 9 tall even when a standard height is given.
TEST (LookAndFeel, ContextMenuItemsArePaddedAndSeparatorsThin)
{
    auto& lf = getMinimalContextMenuLookAndFeel();
    EXPECT_EQ (&lf, &getMinimalContextMenuLookAndFeel());
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize ("Copy", false, 0, w, h);
    EXPECT_EQ (w, juce::roundToInt (getInterFont (14.0f, 400).getStringWidthFloat ("Copy")) + 36);
    EXPECT_EQ (h, 26);
    lf.getIdealPopupMenuItemSize ("Copy", false, 30, w, h);
    EXPECT_EQ (h, 30);
    lf.getIdealPopupMenuItemSize ({}, true, 30, w, h);
    EXPECT_EQ (h, 9);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 6);
}

// The theme is global state that other tests change, so it is fixed before the dialogs are built.
TEST (Dialog, CardGrowsWithTheTextAndTheConfirmColourFollowsTheButtons)
{
    ZozereDidadi::setTheme (ThemeType::Light);
    juce::Component parent;
    parent.setSize (800, 600);
    int answers = 0;
    bool lastAnswer = true;
    // showDialog adds the dialog to the parent and returns it. With no cancel label no cancel
    // button is made, and a short text gives a 150-tall card.
    auto* single = GlassyDialogComponent::showDialog (parent, "Title", "Short.", "OK", {}, [&] (bool ok) { ++answers; lastAnswer = ok; });
    EXPECT_EQ (single->getCardBounds().getHeight(), 150);
    EXPECT_EQ (single->getCancelButton(), nullptr);
    // Built directly rather than through showDialog, so the test owns it and deletes it by hand.
    // Its long body makes the card taller, but the width stays at 427.
    auto* twoButtons = new GlassyDialogComponent ("Title", juce::String::repeatedString ("A longer line of text. ", 12), "Delete", "Cancel", {});
    twoButtons->setSize (800, 600);
    EXPECT_GT (twoButtons->getCardBounds().getHeight(), 150);
    EXPECT_EQ (twoButtons->getCardBounds().getWidth(), 427);
    EXPECT_EQ (twoButtons->getCancelButton()->getRight() + 10, twoButtons->getConfirmButton().getX());
    delete twoButtons;

    // A press outside the card cancels, once.
    single->mouseDown (uitest::mouseAt (*single, { 5, 5 }, { 5, 5 }));
    // The second press finds the dialog already answered and must not call back again. The dialog
    // then removes itself from the parent later, which runUntil waits for.
    single->mouseDown (uitest::mouseAt (*single, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (answers, 1);
    EXPECT_FALSE (lastAnswer);
    ASSERT_TRUE (testsupport::runUntil ([&] { return parent.getNumChildComponents() == 0; }, 5000));
}

// The 427x150 card is centred using integer halves: for 801x601 it sits at (374 / 2, 451 / 2) =
// (187, 225). Confirm is 32 tall, with its right edge 24 in from the card's right and its top 52
// above the card's bottom.
TEST (Dialog, CardAndButtonsArePlacedFromTheCardEdges)
{
    struct Case { int width, height; const char* confirm; const char* cancel; int confirmWidth; int cancelWidth; };
    // Labels narrower than 44 px take the fixed widths: 43 + 32 for confirm, 75 for cancel.
    const Case cases[] = { { 800, 600, "OK", "", 75, 0 }, { 801, 601, "OK", "No", 75, 75 }, { 1296, 838, "Go", "No", 75, 75 } };
    for (const auto& c : cases)
    {
        GlassyDialogComponent d ("Title", "Short.", c.confirm, c.cancel, {});
        d.setSize (c.width, c.height);
        const auto card = d.getCardBounds();
        EXPECT_EQ (card, juce::Rectangle<int> ((c.width - 427) / 2, (c.height - 150) / 2, 427, 150)) << c.width;
        const auto confirm = d.getConfirmButton().getBounds();
        EXPECT_EQ (confirm.getWidth(), c.confirmWidth);
        EXPECT_EQ (confirm.getHeight(), 32);
        EXPECT_EQ (confirm.getRight(), card.getRight() - 24);
        EXPECT_EQ (confirm.getY(), card.getBottom() - 52);
        // A blank cancel label makes no cancel button, so the first row skips this check.
        if (auto* cancel = d.getCancelButton())
        {
            EXPECT_EQ (cancel->getWidth(), c.cancelWidth);
            EXPECT_EQ (cancel->getRight(), confirm.getX() - 10);
        }
    }
}

// With two dialogs stacked, confirming the lower one removes only that one: the upper stays, is
// unanswered and keeps its confirm button enabled. The SafePointers observe the deletion, which
// happens later. The upper dialog is deleted by hand at the end.
TEST (Dialog, AChoiceFadesOutItsOwnDialogNotTheOneAbove)
{
    juce::Component parent;
    parent.setSize (800, 600);
    int lowerAnswers = 0, upperAnswers = 0;
    auto* lower = GlassyDialogComponent::showDialog (parent, "Lower", "First.", "OK", "Cancel", [&] (bool) { ++lowerAnswers; });
    juce::Component::SafePointer<GlassyDialogComponent> upper (
        GlassyDialogComponent::showDialog (parent, "Upper", "Second.", "OK", "Cancel", [&] (bool) { ++upperAnswers; }));
    juce::Component::SafePointer<GlassyDialogComponent> lowerAlive (lower);

    lower->getConfirmButton().triggerClick();
    ASSERT_TRUE (testsupport::runUntil ([&] { return lowerAlive == nullptr; }, 5000));
    EXPECT_EQ (lowerAnswers, 1);
    EXPECT_EQ (upperAnswers, 0);
    ASSERT_NE (upper.getComponent(), nullptr) << "the dialog above stays until it is answered";
    EXPECT_TRUE (upper->getConfirmButton().isEnabled());
    delete upper.getComponent();
}
