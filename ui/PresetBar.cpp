/*
 * Draws the preset controls and passes what the user does on to the PresetManager, then reads the
 * result back from it. Button clicks and menu choices call the manager; refresh() then rebuilds
 * the name, the A/B glyphs and the undo and redo states from it. Failures come back as text, which
 * showResult() puts in place of the name for a while. Saving, renaming and deleting may first ask
 * through askForName and confirm, which return at once, so the work goes on in callbacks that
 * check that the bar still exists.
 */
#include "ui/PresetBar.h"

#include "ui/EditorStyle.h"

namespace amp_ui
{
namespace
{
using Kind = SavedState::PresetTag::Kind;

const juce::Colour kMarkedText { 0xFFFFD59A };
constexpr float kNameFont = 13.0f;
constexpr float kGlyphFont = 12.0f;

using Glyph = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;

// The returned function is kept by a button and called at each paint, so it captures by value. The
// triangle keeps its size whatever the button's.
Glyph triangle(bool pointsLeft)
{
    return [pointsLeft](juce::Graphics& g, juce::Rectangle<float> area)
    {
        const auto box = area.withSizeKeepingCentre(8.0f, 10.0f);
        juce::Path path;
        if (pointsLeft)
            path.addTriangle(box.getRight(), box.getY(), box.getRight(), box.getBottom(), box.getX(),
                             box.getCentreY());
        else
            path.addTriangle(box.getX(), box.getY(), box.getX(), box.getBottom(), box.getRight(),
                             box.getCentreY());
        g.fillPath(path);
    };
}

/** A curved arrow: back (undo) or forward (redo). */
Glyph curvedArrow(bool back)
{
    return [back](juce::Graphics& g, juce::Rectangle<float> area)
    {
        const auto box = area.withSizeKeepingCentre(13.0f, 10.0f);
        const float pi = juce::MathConstants<float>::pi;
        juce::Path arc;
        // Angles run clockwise from the top, so -0.45 pi to 0.45 pi (81 degrees either way) draws
        // a dome whose two ends lie near the bottom of the box.
        arc.addCentredArc(box.getCentreX(), box.getBottom(), box.getWidth() * 0.42f, box.getHeight() * 0.8f,
                          0.0f, -0.45f * pi, 0.45f * pi, true);
        g.strokePath(arc,
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The head sits on the end the arrow points to.
        const float side = back ? -1.0f : 1.0f;
        const juce::Point<float> tip { box.getCentreX() + side * box.getWidth() * 0.42f,
                                       box.getBottom() + 1.0f };
        juce::Path head;
        head.addTriangle(tip.x - 3.5f, tip.y - 3.0f, tip.x + 3.5f, tip.y - 3.0f, tip.x, tip.y + 2.0f);
        g.fillPath(head);
    };
}

/** "A" and "B" with an arrow between, from the playing side to the other. */
Glyph copyArrow(const juce::String& from, const juce::String& to)
{
    return [from, to](juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setFont(makeFont(kGlyphFont, true));
        // The 24 pixels split into 8 for each letter and 8 for the arrow; what removeFromLeft and
        // removeFromRight leave in box is the arrow's part.
        auto box = area.withSizeKeepingCentre(24.0f, area.getHeight());
        g.drawText(from, box.removeFromLeft(8.0f), juce::Justification::centred, false);
        g.drawText(to, box.removeFromRight(8.0f), juce::Justification::centred, false);
        const float y = box.getCentreY();
        g.drawLine(box.getX() + 1.0f, y, box.getRight() - 2.0f, y, 1.3f);
        juce::Path head;
        head.addTriangle(box.getRight() - 4.0f, y - 2.5f, box.getRight() - 4.0f, y + 2.5f, box.getRight(), y);
        g.fillPath(head);
    };
}

Glyph letter(const juce::String& text)
{
    return [text](juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setFont(makeFont(kGlyphFont + 1.0f, true));
        g.drawText(text, area, juce::Justification::centred, false);
    };
}
} // namespace

//==============================================================================
/** A small button drawn as the look and feel draws buttons, with a glyph on it. */
class PresetBar::GlyphButton final : public juce::Button
{
public:
    GlyphButton(const juce::String& id, const juce::String& buttonTitle, Glyph glyphToDraw)
        : juce::Button(id), glyph(std::move(glyphToDraw))
    {
        setComponentID(id);
        setTitle(buttonTitle);
        setTooltip(buttonTitle);
    }

    void setGlyph(Glyph newGlyph)
    {
        glyph = std::move(newGlyph);
        repaint();
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        auto& lf = getLookAndFeel();
        // The toggle state picks the colours here and below. refresh() sets it for the A/B button,
        // which is therefore drawn as "on" while side B plays.
        lf.drawButtonBackground(g, *this,
                                findColour(getToggleState() ? juce::TextButton::buttonOnColourId
                                                            : juce::TextButton::buttonColourId),
                                highlighted, down);
        const auto colour = findColour(getToggleState() ? juce::TextButton::textColourOnId
                                                        : juce::TextButton::textColourOffId);
        g.setColour(isEnabled() ? colour : colour.withAlpha(0.3f));
        if (glyph)
            glyph(g, getLocalBounds().toFloat());
    }

private:
    Glyph glyph;
};

/** The current preset's name, drawn like a list box; a click opens the preset menu. */
class PresetBar::NameButton final : public juce::Button
{
public:
    NameButton() : juce::Button("preset_name")
    {
        setComponentID("preset_name");
        setTitle("Preset");
        setTooltip("Presets: choose, save, rename or delete");
    }

    void show(const juce::String& newText, juce::Colour newColour)
    {
        // refresh() calls this on every timer tick, so unchanged text and colour must cost no
        // repaint and no change of the accessible title.
        if (newText == text && newColour == colour)
            return;
        text = newText;
        colour = newColour;
        setTitle("Preset: " + text);
        repaint();
    }

    const juce::String& getText() const noexcept { return text; }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        // Half a pixel in on each side, so that the one-pixel outline falls on whole pixels and is
        // not cut off at the edge.
        const auto bounds = getLocalBounds().toFloat().reduced(0.5f);
        g.setColour(findColour(juce::ComboBox::backgroundColourId).brighter(highlighted ? 0.08f : 0.0f));
        g.fillRoundedRectangle(bounds, 3.0f);
        g.setColour(findColour(juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle(bounds, 3.0f, 1.0f);

        auto area = getLocalBounds().reduced(8, 0);
        const auto arrow = area.removeFromRight(10).toFloat().withSizeKeepingCentre(8.0f, 5.0f);
        juce::Path path;
        path.addTriangle(arrow.getX(), arrow.getY(), arrow.getRight(), arrow.getY(), arrow.getCentreX(),
                         arrow.getBottom());
        g.setColour(findColour(juce::ComboBox::arrowColourId));
        g.fillPath(path);

        g.setColour(colour);
        g.setFont(makeFont(kNameFont, true));
        // One line, squeezed to no less than 80 percent of its width before it is shortened with
        // an ellipsis. The trim keeps the text 4 pixels clear of the arrow.
        g.drawFittedText(text, area.withTrimmedRight(4), juce::Justification::centredLeft, 1, 0.8f);
    }

private:
    juce::String text;
    juce::Colour colour { juce::Colours::white };
};

//==============================================================================
PresetBar::PresetBar(PresetManager& presetManager) : presets(presetManager)
{
    setComponentID("preset_bar");

    previousButton = std::make_unique<GlyphButton>("preset_previous", "Previous preset", triangle(true));
    nextButton = std::make_unique<GlyphButton>("preset_next", "Next preset", triangle(false));
    compareButton
        = std::make_unique<GlyphButton>("compare_ab", "Switch between settings A and B", letter("A"));
    copyButton = std::make_unique<GlyphButton>("compare_copy", "Copy the playing side onto the other",
                                               copyArrow("A", "B"));
    undoButton = std::make_unique<GlyphButton>("undo", "Undo (Ctrl+Z)", curvedArrow(true));
    redoButton = std::make_unique<GlyphButton>("redo", "Redo (Ctrl+Shift+Z)", curvedArrow(false));
    nameButton = std::make_unique<NameButton>();

    previousButton->onClick = [this] { previous(); };
    nextButton->onClick = [this] { next(); };
    compareButton->onClick = [this]
    {
        presets.switchSide();
        // Shows the change without waiting for the timer. Passing the last time again means that a
        // message on show does not age by this call.
        refresh(lastRefreshMs);
    };
    copyButton->onClick = [this]
    {
        presets.copyToOtherSide();
        refresh(lastRefreshMs);
    };
    undoButton->onClick = [this] { undo(); };
    redoButton->onClick = [this] { redo(); };
    nameButton->onClick = [this]
    {
        // The menu is built anew for each click, so it lists the presets as they are now. The call
        // returns at once, and the choice arrives later in the callback.
        buildMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(nameButton.get()),
                                  [safeThis = juce::Component::SafePointer<PresetBar>(this)](int result)
                                  {
                                      // The editor may have been closed while the menu was open,
                                      // which leaves safeThis null. A result of 0 means that the
                                      // menu was dismissed without a choice.
                                      if (safeThis != nullptr && result != 0)
                                          safeThis->menuItemChosen(result);
                                  });
    };

    for (auto* button : std::initializer_list<juce::Button*> {
             previousButton.get(), nameButton.get(), nextButton.get(), compareButton.get(), copyButton.get(),
             undoButton.get(), redoButton.get() })
        addAndMakeVisible(button);

    // The standard name dialog. It calls onName only after OK, with the text as typed, which may
    // be empty; Cancel calls nothing.
    askForName = [safeThis = juce::Component::SafePointer<PresetBar>(this)](
                     const juce::String& title, const juce::String& initial,
                     std::function<void(const juce::String&)> onName)
    {
        // Not leaked: the last argument of enterModalState() makes the window delete itself once
        // it is dismissed.
        auto* window
            = new juce::AlertWindow(title, "Preset name:", juce::MessageBoxIconType::NoIcon, safeThis);
        window->addTextEditor("name", initial);
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        // The text is mirrored in a string shared with the result callback, which so has no need
        // of the window. It starts as the initial name because onTextChange does not run when the
        // user accepts that name unedited.
        auto typed = std::make_shared<juce::String>(initial);
        auto* editor = window->getTextEditor("name");
        editor->onTextChange = [editor, typed] { *typed = editor->getText(); };
        window->enterModalState(true,
                                juce::ModalCallbackFunction::create(
                                    [typed, onName = std::move(onName)](int result)
                                    {
                                        if (result == 1)
                                            onName(*typed);
                                    }),
                                true);
    };
    // The standard question. The box returns at once, and onYes runs later, only if the first
    // button was chosen; cancelling gives 0.
    confirm = [safeThis = juce::Component::SafePointer<PresetBar>(this)](
                  const juce::String& question, const juce::String& yes, std::function<void()> onYes)
    {
        juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Presets", question, yes,
                                           "Cancel", safeThis,
                                           juce::ModalCallbackFunction::create(
                                               [onYes = std::move(onYes)](int result)
                                               {
                                                   if (result != 0)
                                                       onYes();
                                               }));
    };

    // Comes last because refresh() uses the buttons made above. It also sets lastRefreshMs, which
    // the click handlers and showMessage() rely on before the first timer tick.
    refresh(juce::Time::getMillisecondCounter());
}

// Defined here, where GlyphButton and NameButton are complete types, as destroying their
// unique_ptrs requires.
PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    // One row: previous, the name, next; beside it two columns of two: A/B and copy above,
    // undo and redo below.
    constexpr int rowHeight = 24, buttonWidth = 24, smallWidth = 30, gap = 4;
    previousButton->setBounds(0, 2, buttonWidth, rowHeight);
    // Works from the right edge inwards, and the name takes what is left. At a width of 400 the
    // cluster starts at 336, the next button at 304, and the name spans 28 to 300.
    const int clusterX = getWidth() - 2 * smallWidth - gap;
    const int nextX = clusterX - 2 * gap - buttonWidth;
    nextButton->setBounds(nextX, 2, buttonWidth, rowHeight);
    nameButton->setBounds(buttonWidth + gap, 2, nextX - gap - (buttonWidth + gap), rowHeight);

    compareButton->setBounds(clusterX, 2, smallWidth, rowHeight);
    copyButton->setBounds(clusterX + smallWidth + gap, 2, smallWidth, rowHeight);
    undoButton->setBounds(clusterX, 2 + rowHeight + gap, smallWidth, rowHeight - 2);
    redoButton->setBounds(clusterX + smallWidth + gap, 2 + rowHeight + gap, smallWidth, rowHeight - 2);
}

void PresetBar::refresh(juce::uint32 nowMs)
{
    lastRefreshMs = nowMs;
    // A message set at 10000 goes with the first refresh at 14000 or later. The unsigned
    // difference also holds across a wrap of the counter.
    if (messageShownSince.has_value() && nowMs - *messageShownSince >= kMessageShownMs)
        messageShownSince.reset();

    // A message outranks the modified mark, which outranks the plain name, so a refusal is seen
    // even when the sound was changed.
    if (messageShownSince.has_value())
        nameButton->show(message, EditorStyle::kProblemText);
    else if (presets.isModified())
        nameButton->show(presets.getCurrentName() + " *", kMarkedText);
    else
        nameButton->show(presets.getCurrentName(), juce::Colours::white);

    const bool sideB = presets.isSideBActive();
    // No notification: one would count as a click, run onClick and switch the sides again.
    compareButton->setToggleState(sideB, juce::dontSendNotification);
    compareButton->setGlyph(letter(sideB ? "B" : "A"));
    copyButton->setGlyph(sideB ? copyArrow("B", "A") : copyArrow("A", "B"));

    auto& history = presets.getHistory();
    undoButton->setEnabled(history.canUndo());
    redoButton->setEnabled(history.canRedo());
}

juce::String PresetBar::getShownText() const
{
    return nameButton->getText();
}

void PresetBar::showMessage(const juce::String& text)
{
    message = text;
    // Stamped with the last refresh time, not the clock, so that the refresh below sees an age of
    // zero and shows the message at once. A second message restarts the time.
    messageShownSince = lastRefreshMs;
    refresh(lastRefreshMs);
}

// Takes the manager's message as the outcome: empty text means success and just updates the bar,
// anything else is shown to the user.
void PresetBar::showResult(const juce::String& problem)
{
    if (problem.isNotEmpty())
        showMessage(problem);
    else
        refresh(lastRefreshMs);
}

//==============================================================================
void PresetBar::previous()
{
    showResult(presets.step(-1));
}

void PresetBar::next()
{
    showResult(presets.step(+1));
}

void PresetBar::undo()
{
    presets.getHistory().undo();
    // The step may change the name's mark and whether further steps are possible, so all are read
    // again at once.
    refresh(lastRefreshMs);
}

void PresetBar::redo()
{
    presets.getHistory().redo();
    refresh(lastRefreshMs);
}

juce::PopupMenu PresetBar::buildMenu()
{
    // Kept as a member because the item IDs are positions in this list. menuItemChosen() must look
    // them up in the same list the menu was made from, even if the presets change meanwhile.
    menuEntries = presets.getEntries();
    const auto current = presets.findCurrentEntry(menuEntries);

    juce::PopupMenu menu;
    menu.addSectionHeader("Factory");
    bool userHeader = false;
    for (size_t i = 0; i < menuEntries.size(); ++i)
    {
        const auto& entry = menuEntries[i];
        // Added once, before the first user preset, and not at all if there is none. The headings
        // fit only while getEntries() lists the factory presets first.
        if (entry.kind == Kind::user && !userHeader)
        {
            menu.addSectionHeader("User");
            userHeader = true;
        }
        // The index runs over the whole list, not over each kind: a factory preset at 3 gets ID 4,
        // a user preset at 12 gets 1012. Factory indices must stay below 999 and user indices
        // below 9001, or the IDs would run into the next range.
        const int id = entry.kind == Kind::factory ? kFactoryItemBase + static_cast<int>(i)
                                                   : kUserItemBase + static_cast<int>(i);
        menu.addItem(id, entry.name, true, current == i);
    }

    const bool fromUser = presets.isFromUserPreset();
    menu.addSeparator();
    // The label names the preset that would be replaced. For a sound that is not from a user
    // preset it is plain "Save", and save() then asks for a name.
    menu.addItem(saveItem, fromUser ? "Save \"" + presets.getCurrentName() + "\"" : juce::String("Save"),
                 true);
    menu.addItem(saveAsItem, "Save As...");
    menu.addItem(renameItem, "Rename...", fromUser);
    menu.addItem(deleteItem, "Delete", fromUser);
    return menu;
}

void PresetBar::menuItemChosen(int itemID)
{
    // The actions must be taken out first: their IDs also lie above kUserItemBase and would
    // otherwise be read as user presets.
    switch (itemID)
    {
    case saveItem:
        save();
        return;
    case saveAsItem:
        saveAs();
        return;
    case renameItem:
        renameCurrent();
        return;
    case deleteItem:
        deleteCurrent();
        return;
    default:
        break;
    }

    // Reverses the numbering of buildMenu(): 1012 gives 12 and 4 gives 3. The check below drops an
    // ID outside the list, such as 0, which gives -1, or any preset ID before a menu was built.
    const int index = itemID >= kUserItemBase ? itemID - kUserItemBase : itemID - kFactoryItemBase;
    if (index >= 0 && static_cast<size_t>(index) < menuEntries.size())
        showResult(presets.load(menuEntries[static_cast<size_t>(index)]));
}

void PresetBar::save()
{
    if (presets.isFromUserPreset())
    {
        // Replaces without asking, since the user chose to save the very preset the sound came
        // from.
        const auto result = presets.saveAs(presets.getCurrentName(), true);
        showResult(result.message);
        return;
    }
    saveAs();
}

void PresetBar::saveAs()
{
    // Offers the current name only for a user preset; otherwise the field starts empty.
    const auto initial = presets.isFromUserPreset() ? presets.getCurrentName() : juce::String();
    askForName("Save Preset", initial,
               [safeThis = juce::Component::SafePointer<PresetBar>(this)](const juce::String& name)
               {
                   if (safeThis != nullptr)
                       safeThis->saveUnder(name);
               });
}

void PresetBar::saveUnder(const juce::String& name)
{
    // Tries without replacing first, so that the manager decides whether the name is taken. Only
    // the outcome "exists" leads to the question; success and every other failure end here.
    const auto result = presets.saveAs(name, false);
    if (result.outcome != UserPresetFolder::Outcome::exists)
    {
        showResult(result.message);
        return;
    }

    // The second attempt runs only after a yes, with replacing allowed. The trimmed name is just
    // for the question's wording.
    confirm("A preset named \"" + name.trim() + "\" exists. Replace it?", "Replace",
            [safeThis = juce::Component::SafePointer<PresetBar>(this), name]
            {
                if (safeThis != nullptr)
                    safeThis->showResult(safeThis->presets.saveAs(name, true).message);
            });
}

void PresetBar::renameCurrent()
{
    // The menu disables this item for other sounds, but the method is public and can be called
    // without the menu.
    if (!presets.isFromUserPreset())
        return;
    // Fixed before the dialog opens, so that the preset renamed is the one the user asked about,
    // even if another becomes current meanwhile.
    const auto from = presets.getCurrentName();
    askForName("Rename Preset", from,
               [safeThis = juce::Component::SafePointer<PresetBar>(this), from](const juce::String& name)
               {
                   if (safeThis != nullptr)
                       safeThis->renameTo(from, name);
               });
}

void PresetBar::renameTo(const juce::String& from, const juce::String& to)
{
    // Works in two steps like saveUnder(): a refusal because the new name exists leads to the
    // question, and a yes repeats the rename with replacing allowed.
    const auto result = presets.rename(from, to, false);
    if (result.outcome != UserPresetFolder::Outcome::exists)
    {
        showResult(result.message);
        return;
    }

    confirm("A preset named \"" + to.trim() + "\" exists. Replace it?", "Replace",
            [safeThis = juce::Component::SafePointer<PresetBar>(this), from, to]
            {
                if (safeThis != nullptr)
                    safeThis->showResult(safeThis->presets.rename(from, to, true).message);
            });
}

void PresetBar::deleteCurrent()
{
    if (!presets.isFromUserPreset())
        return;
    // The name is copied into the callback, so the preset removed is the one named in the
    // question, whatever is current by the time of the answer.
    const auto name = presets.getCurrentName();
    confirm("Delete the preset \"" + name + "\"?", "Delete",
            [safeThis = juce::Component::SafePointer<PresetBar>(this), name]
            {
                if (safeThis != nullptr)
                    safeThis->showResult(safeThis->presets.remove(name).message);
            });
}
} // namespace amp_ui
