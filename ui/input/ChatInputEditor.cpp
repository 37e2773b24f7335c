/*
 * A juce::TextEditor subclass used as the message field. Each edit drops the cached text metrics
 * and the scroll decision, then starts a debounce timer whose callback reports through
 * onSettledChange whether the field is empty and focused. Text, width and line count are
 * recomputed lazily by the getCached methods. The inner viewport's scroll bars get a look that
 * paints nothing, and paintOverChildren draws a thin thumb whose opacity indicatorFader sets.
 * Wheel events scroll the field only when it is multi-line and holds text; otherwise they go to
 * the viewport that chatViewport returns.
 */
#include "ui/input/ChatInputEditor.h"

#include "ui/look/MinimalContextMenuLookAndFeel.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/input/ScriptRunFonts.h"

namespace
{
    // Indicator geometry in pixels: 6 wide, at least 20 long, with corners of radius 3.
    constexpr float indicatorWidth = 6.0f;
    constexpr float indicatorMinLength = 20.0f;
    constexpr float indicatorCornerRadius = 3.0f;
}

// Overrides only drawScrollbar, as a no-op, so scroll bars using this look paint nothing.
class ChatInputEditor::HiddenScrollBarLook final : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int, int, int, int, bool, int, int, bool, bool) override {}

    // One instance, created on first call and shared by the scroll bars of every field.
    static HiddenScrollBarLook& get()
    {
        static HiddenScrollBarLook look;
        return look;
    }
};

ChatInputEditor::ChatInputEditor()
    : juce::TextEditor ("MessageInput"),
      indicatorFader ([this] { repaint(); })
{
    setScrollbarsShown (true);
    setMultiLine (true, true);
    setScrollBarThickness (8);
    lineSettings = { true, true, 8, 8, 0 };
    setScrollToShowCursor (true);
    // Return does not insert a line break; the TextEditor reports it through onReturnKey instead.
    setReturnKeyStartsNewLine (false);
    // Input is capped at maxLength (4000) characters.
    setInputRestrictions (maxLength);
    // The window's placeholder label stands in for the caret until the field is used.
    setCaretVisible (false);
    setIndents (8, 0);
    setFont (getInterFont (16.0f, 400));
    setJustification (juce::Justification::centredLeft);
    refreshColours();
    configureScrollbarStyle();
    // Fills the metrics cache so the getCached methods start from valid values.
    updateTextMetricsCache();

    // Every edit, whether typed, pasted or deleted, goes through handleTextChange.
    onTextChange = [this] { handleTextChange(); };
}

ChatInputEditor::~ChatInputEditor()
{
    // The debounce is stopped first so no report runs while the field is being destroyed.
    debounceTimer.stopTimer();
    // The shared hidden look is detached from both bars before they are destroyed.
    if (auto* textViewport = findViewport())
        for (auto* bar : { &textViewport->getVerticalScrollBar(), &textViewport->getHorizontalScrollBar() })
            bar->setLookAndFeel (nullptr);
}

void ChatInputEditor::refreshColours()
{
    // The transparent background makes VuveraLookAndFeel::fillTextEditorBackground skip its
    // rounded fill for this field.
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::textColourId, ZozereDidadi::textPrimary);
    setColour (juce::CaretComponent::caretColourId, ZozereDidadi::primary);
    setColour (juce::TextEditor::highlightColourId, ZozereDidadi::primary.withAlpha (0.25f));
    // Text already in the field keeps its old colour unless it is recoloured here; textColourId
    // covers only new text.
    applyColourToAllText (ZozereDidadi::textPrimary);
}

void ChatInputEditor::applyLineSettings (const InputLineMode::Settings& settings)
{
    lineSettings = settings;
    // Word wrap follows the multi-line setting.
    setMultiLine (settings.multiLine, settings.multiLine);
    // One line sits on the bar's centre line; several lines grow from the top.
    setJustification (settings.multiLine ? juce::Justification::topLeft : juce::Justification::centredLeft);
    setScrollbarsShown (settings.scrollbarsShown);
    setScrollBarThickness (settings.scrollbarThickness);
    setIndents (settings.leftIndent, settings.topIndent);
    // Run again so the bars stay hidden and, in one-line mode, the indicator disappears at once.
    configureScrollbarStyle();
    // The scroll decision is dropped as well, since it depends on the multi-line setting.
    invalidateTextMetricsCache (true);
}

//==============================================================================
void ChatInputEditor::insertTextAtCaret (const juce::String& text)
{
    // A one-line field would turn pasted line breaks into spaces; the window settles the final
    // look after the change report.
    if (! isMultiLine() && text.containsAnyOf ("\r\n"))
        applyLineSettings (InputLineMode::multiLine (2));

    // When there is no run, or one run that keeps the field font, the text goes in unchanged.
    const auto runs = ScriptRunFonts::split (text);
    if (runs.size() <= 1 && (runs.empty() || runs.front().keepsFieldFont))
    {
        juce::TextEditor::insertTextAtCaret (text);
        return;
    }

    // The field's current font is what new text is inserted with, so it is swapped per run and
    // put back: typing after a pasted run continues in Inter.
    const auto fieldFont = getFont();
    auto& fonts = ScriptRunFonts::shared();
    for (auto& run : runs)
    {
        // fontFor picks the run's face, given the field font.
        setFont (fonts.fontFor (run, fieldFont));
        juce::TextEditor::insertTextAtCaret (run.text);
    }
    setFont (fieldFont);
}

//==============================================================================
bool ChatInputEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets Escape travel up to the parent components.
    if (key.isKeyCode (juce::KeyPress::escapeKey))
        return false;
    return juce::TextEditor::keyPressed (key);
}

void ChatInputEditor::mouseDown (const juce::MouseEvent& e)
{
    // A right-click shows a menu in the minimal context-menu look, and it is shown asynchronously.
    if (e.mods.isPopupMenu() && isPopupMenuEnabled())
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel (&getMinimalContextMenuLookAndFeel());
        addPopupMenuItems (menu, &e);

        const auto at = e.getScreenPosition();
        // The field may be deleted before the menu closes, and a result of 0 means the menu was
        // dismissed, so both cases do nothing.
        juce::Component::SafePointer<ChatInputEditor> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options()
                                .withTargetScreenArea ({ at.x, at.y, 1, 1 })
                                .withStandardItemHeight (menuItemHeight)
                                .withMinimumWidth (menuMinimumWidth),
                            [self] (int result)
                            {
                                if (self != nullptr && result != 0)
                                    self->performPopupMenuAction (result);
                            });
        return;
    }
    juce::TextEditor::mouseDown (e);
}

void ChatInputEditor::mouseEnter (const juce::MouseEvent& e)
{
    indicatorFader.setHovered (true);
    juce::TextEditor::mouseEnter (e);
}

void ChatInputEditor::mouseExit (const juce::MouseEvent& e)
{
    // Moving onto the (invisible) scroll bar leaves this component but not the field.
    indicatorFader.setHovered (isMouseOver (true));
    juce::TextEditor::mouseExit (e);
}

void ChatInputEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The event is mapped into this component first, since it may come from a child such as the
    // inner viewport.
    const bool overField = getLocalBounds().contains (e.getEventRelativeTo (this).getPosition());
    if (overField && needsInternalScrolling())
    {
        juce::TextEditor::mouseWheelMove (e, wheel);
        indicatorFader.noteScrolled();
        return;
    }
    // Wheel movement over a one-line or empty field goes to the chat instead.
    forwardScrollEventToChatView (e, wheel);
}

bool ChatInputEditor::needsInternalScrolling()
{
    if (! scrollState.valid)
    {
        // The result is cached until invalidated; it needs the editor and the line settings both
        // multi-line, plus some text.
        scrollState.needsInternalScrolling = isMultiLine() && lineSettings.multiLine && ! isEmpty();
        scrollState.valid = true;
    }
    return scrollState.needsInternalScrolling;
}

void ChatInputEditor::forwardScrollEventToChatView (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // An unset hook, a null viewport or a hidden chat drops the event.
    auto* chat = chatViewport != nullptr ? chatViewport() : nullptr;
    if (chat != nullptr && chat->isVisible())
        chat->mouseWheelMove (e.getEventRelativeTo (chat), wheel);
}

//==============================================================================
const juce::String& ChatInputEditor::getCachedText()
{
    // Each getter recomputes all metrics on first use after an invalidation.
    if (! metrics.valid)
        updateTextMetricsCache();
    return metrics.text;
}

float ChatInputEditor::getCachedTextWidth()
{
    if (! metrics.valid)
        updateTextMetricsCache();
    return metrics.width;
}

int ChatInputEditor::getCachedLineCount()
{
    if (! metrics.valid)
        updateTextMetricsCache();
    return metrics.lines;
}

void ChatInputEditor::invalidateTextMetricsCache (bool includeScroll)
{
    // Passing true also drops the scroll decision.
    metrics.valid = false;
    if (includeScroll)
        scrollState.valid = false;
}

void ChatInputEditor::updateTextMetricsCache()
{
    metrics.text = getText();
    metrics.length = metrics.text.length();
    metrics.lines = InputLineMode::countLines (metrics.text);
    // An empty text has width 0 and is not measured; any other text is measured in the current
    // field font.
    metrics.width = metrics.text.isEmpty() ? 0.0f : getFont().getStringWidthFloat (metrics.text);
    metrics.valid = true;
}

void ChatInputEditor::handleTextChange()
{
    invalidateTextMetricsCache (true);
    // The timer starts only when no report is pending, so a burst of edits gives one report
    // debounceMs (100 ms) after its first edit; later edits do not push it back.
    if (! debouncePending)
    {
        debouncePending = true;
        debounceTimer.startTimer (debounceMs);
    }
}

void ChatInputEditor::performDebouncedUpdate()
{
    // The timer is stopped because this can also be called directly, ahead of the timer.
    debounceTimer.stopTimer();
    debouncePending = false;
    if (onSettledChange != nullptr)
        onSettledChange (isEmpty(), focused);
}

//==============================================================================
void ChatInputEditor::focusGained (FocusChangeType cause)
{
    // The flag kept here is what performDebouncedUpdate and hasFocusFlag report.
    focused = true;
    juce::TextEditor::focusGained (cause);
}

void ChatInputEditor::focusLost (FocusChangeType cause)
{
    focused = false;
    juce::TextEditor::focusLost (cause);
}

juce::Viewport* ChatInputEditor::findViewport() const
{
    // Returns the first Viewport child, which is the one that holds the text.
    for (auto* child : getChildren())
        if (auto* textViewport = dynamic_cast<juce::Viewport*> (child))
            return textViewport;
    return nullptr;
}

void ChatInputEditor::configureScrollbarStyle()
{
    auto* textViewport = findViewport();
    if (textViewport == nullptr)
        return;
    for (auto* bar : { &textViewport->getVerticalScrollBar(), &textViewport->getHorizontalScrollBar() })
        bar->setLookAndFeel (&HiddenScrollBarLook::get());
    // In one-line mode the indicator is hidden at once instead of fading.
    if (! isMultiLine())
        indicatorFader.hideNow();
}

juce::Rectangle<float> ChatInputEditor::getScrollIndicatorBounds() const
{
    auto* textViewport = findViewport();
    if (textViewport == nullptr || textViewport->getViewedComponent() == nullptr)
        return {};

    // For example, a visible height of 100 and content of 400 give a thumb of max(20, 25) = 25 and
    // a travel of 75; a view position of 150 gives 150 / 300 = 0.5, so the thumb sits 37.5 px down
    // from the viewport's top.
    const auto visible = (float) textViewport->getViewHeight();
    const auto content = (float) textViewport->getViewedComponent()->getHeight();
    // When all the text fits, the thumb is empty; this also keeps content minus visible from being
    // zero in the division.
    if (content <= visible || visible <= 0.0f)
        return {};

    const float length = juce::jmax (indicatorMinLength, visible * visible / content);
    const float travel = visible - length;
    const float position = (float) textViewport->getViewPositionY() / (content - visible);
    return { (float) getWidth() - indicatorWidth - 1.0f, (float) textViewport->getY() + travel * juce::jlimit (0.0f, 1.0f, position),
             indicatorWidth, length };
}

void ChatInputEditor::paintOverChildren (juce::Graphics& g)
{
    // The base drawing goes first so the indicator sits on top of the text.
    juce::TextEditor::paintOverChildren (g);

    const float opacity = indicatorFader.getOpacity();
    if (opacity <= 0.0f)
        return;
    const auto thumb = getScrollIndicatorBounds();
    if (thumb.isEmpty())
        return;
    // Drawn at 55% alpha, scaled by the fader's opacity.
    g.setColour (ZozereDidadi::textSecondary.withMultipliedAlpha (0.55f * opacity));
    g.fillRoundedRectangle (thumb, indicatorCornerRadius);
}
