/*
 * Adds MIDI items to the right-click menus of controls and frames the one armed for learning.
 * attachAll searches a component tree and attach records each control that is a MIDI target,
 * putting rightClicked into its host's onMenu. The learn's state stays in MidiControl: menu items
 * and Escape change it there, and the broadcaster's message leads back to showArmed, which works
 * out the outline anew from the armed target. showArmed also runs after a move, a resize, a new
 * scale or a newly attached control. The map's dialog is made when first asked for and deleted
 * after it closes.
 */
#include "ui/MidiLearnMenu.h"

#include "ui/EditorStyle.h"

namespace amp_ui
{
namespace
{
constexpr int kOutlineGap = 3;
constexpr int kTagHeight = 14;
} // namespace

/** A frame round the control armed for learning, with a tag that says what it waits for;
    it lets every click through. */
class MidiLearnMenu::Outline : public juce::Component
{
public:
    explicit Outline(juce::Colour colour) : accent(colour)
    {
        setComponentID("midi_learn_outline");
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override
    {
        // The frame starts half a tag below the top, so the tag sits across its upper edge. The
        // one-pixel inset keeps the two-pixel line inside the component.
        const auto frame = getLocalBounds().withTrimmedTop(kTagHeight / 2).toFloat().reduced(1.0f);
        g.setColour(accent);
        g.drawRoundedRectangle(frame, 4.0f, 2.0f);

        const auto font = makeFont(EditorStyle::kSectionFont, true);
        const juce::String text("MIDI LEARN");
        const int width = juce::roundToInt(font.getStringWidthFloat(text)) + 10;
        const auto tag
            = juce::Rectangle<int>(0, 0, width, kTagHeight).withCentre({ getWidth() / 2, kTagHeight / 2 });
        g.fillRoundedRectangle(tag.toFloat(), 3.0f);
        g.setColour(juce::Colours::black);
        g.setFont(font);
        g.drawText(text, tag, juce::Justification::centred, false);
    }

private:
    const juce::Colour accent;
};

MidiLearnMenu::MidiLearnMenu(MidiControl& midiControl, juce::Component& editorComponent,
                             const AmpTheme& ampTheme)
    : midi(midiControl),
      editor(editorComponent),
      theme(ampTheme),
      outline(std::make_unique<Outline>(theme.accent))
{
    editor.addChildComponent(*outline);
    editor.addComponentListener(this);
    editor.addKeyListener(this);
    midi.getBroadcaster().addChangeListener(this);
}

MidiLearnMenu::~MidiLearnMenu()
{
    // The editor and the MidiControl are both used here, so they must still exist when this is
    // destroyed.
    midi.getBroadcaster().removeChangeListener(this);
    editor.removeComponentListener(this);
    editor.removeKeyListener(this);
    if (outlined != nullptr)
        outlined->removeComponentListener(this);
    // onMenu captures this, so it is emptied in hosts that live on. The control's SafePointer
    // tells whether the host is still there, as host is a plain pointer.
    for (auto& entry : attached)
        if (entry.control != nullptr)
            entry.host->onMenu = nullptr;
    // A learn nobody can see any more would bind the next pedal moved to a control by surprise.
    midi.cancelLearn();
}

void MidiLearnMenu::attachAll(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        // The target property wins over the component ID. Names that are no target are turned away
        // by attach, and the search goes on below a host as well.
        if (auto* host = dynamic_cast<ContextMenuHost*>(child))
            attach(
                *host, *child,
                child->getProperties().getWithDefault(kTargetProperty, child->getComponentID()).toString());
        attachAll(*child);
    }
}

// host and control may be different objects, but the host must live as long as the control,
// because only the control is watched for deletion. A control keeps the first target it was
// attached to.
void MidiLearnMenu::attach(ContextMenuHost& host, juce::Component& control, const juce::String& targetId)
{
    if (!midi.isTarget(targetId))
        return;
    for (const auto& entry : attached)
        if (entry.control.getComponent() == &control)
            return; // taken up already
    attached.push_back({ &control, &host, targetId });
    host.onMenu = [this, targetId] { rightClicked(targetId); };
    // The learn may have been armed before this control was taken up, and no message would follow
    // to outline it.
    showArmed();
}

// Entries of deleted controls stay in the list and are passed over, so a control rebuilt for the
// same target is found. The pointer goes into the vector and holds until the next attach.
const MidiLearnMenu::Attached* MidiLearnMenu::find(const juce::String& targetId) const
{
    for (const auto& entry : attached)
        if (entry.targetId == targetId && entry.control != nullptr)
            return &entry;
    return nullptr;
}

juce::PopupMenu MidiLearnMenu::menuFor(const juce::String& targetId)
{
    juce::PopupMenu menu;
    if (const auto* entry = find(targetId); entry != nullptr && entry->host->ownItems)
    {
        menu = entry->host->ownItems();
        if (menu.getNumItems() > 0)
            menu.addSeparator();
    }

    // The items act on the processor's MIDI input, which outlives the editor.
    auto& input = midi;
    menu.addItem(kLearn, [&input, targetId] { input.armLearn(targetId); });

    const auto controller = midi.getController(targetId);
    juce::PopupMenu::Item forget(controller
                                     ? juce::String(kForget) + " (CC " + juce::String(*controller) + ")"
                                     : juce::String(kForget));
    forget.setEnabled(controller.has_value());
    forget.setAction([&input, targetId] { input.forget(targetId); });
    menu.addItem(std::move(forget));

    menu.addSeparator();
    // The menu closes with its control, so the editor that owns this is still there.
    menu.addItem(kMapDialog, [this] { showMapDialog(); });
    return menu;
}

void MidiLearnMenu::rightClicked(const juce::String& targetId)
{
    // Only a learn armed for this very target is cancelled; with another one armed, the menu opens
    // as usual.
    if (midi.isArmed(targetId))
    {
        midi.cancelLearn();
        return;
    }
    if (const auto* entry = find(targetId))
        menuFor(targetId).showMenuAsync(juce::PopupMenu::Options()
                                            .withTargetComponent(entry->control.getComponent())
                                            .withMousePosition());
}

bool MidiLearnMenu::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    // One thing per press: with a learn armed and the dialog open, the first Escape cancels the
    // learn and the second closes the dialog. Returning false lets the key go on to others.
    if (midi.getArmedTarget().has_value())
        midi.cancelLearn();
    else if (dialog != nullptr && dialog->isVisible())
        closeMapDialog();
    else
        return false;
    return true;
}

void MidiLearnMenu::showMapDialog()
{
    if (dialog == nullptr)
    {
        dialog = std::make_unique<MidiMapDialog>(midi, theme, [this] { closeMapDialog(); });
        dialog->setTransform(juce::AffineTransform::scale(scale));
        editor.addChildComponent(*dialog);
    }
    // A dialog closed a moment ago may still await deletion; making it visible again causes the
    // waiting callback to leave it alone.
    dialog->setVisible(true);
    placeDialog();
    dialog->toFront(true);
}

void MidiLearnMenu::setScale(float newScale)
{
    // showArmed divides by the scale, so zero, a negative number or a NaN becomes 1.
    scale = newScale > 0.0f ? newScale : 1.0f;
    const auto transform = juce::AffineTransform::scale(scale);
    outline->setTransform(transform);
    if (dialog != nullptr)
    {
        dialog->setTransform(transform);
        placeDialog();
    }
    showArmed();
}

void MidiLearnMenu::placeDialog()
{
    dialog->setCentrePosition(editor.getLocalBounds().getCentre()); // JUCE takes the scale into account
}

void MidiLearnMenu::closeMapDialog()
{
    // Hidden now, deleted on the next message: its own button's click may be calling this.
    if (dialog == nullptr)
        return;
    dialog->setVisible(false);
    // The editor's SafePointer also stands guard for this, which holds as long as the menu lives
    // as long as its editor.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<juce::Component>(&editor), this]
        {
            if (safe != nullptr && dialog != nullptr && !dialog->isVisible())
                dialog.reset();
        });
}

juce::Component& MidiLearnMenu::getLearnOutline() noexcept
{
    return *outline;
}

void MidiLearnMenu::componentMovedOrResized(juce::Component&, bool, bool)
{
    showArmed();
}

void MidiLearnMenu::showArmed()
{
    const auto armed = midi.getArmedTarget();
    const auto* entry = armed ? find(*armed) : nullptr;
    juce::Component* control = entry != nullptr ? entry->control.getComponent() : nullptr;

    // Moves the listener along with the armed control, so that the outline follows it and the
    // former control no longer reports here.
    if (outlined.getComponent() != control)
    {
        if (outlined != nullptr)
            outlined->removeComponentListener(this);
        outlined = control;
        if (control != nullptr)
            control->addComponentListener(this);
    }

    if (control == nullptr || !control->isVisible())
    {
        outline->setVisible(false);
        return;
    }
    // The control with its caption, when it has one of its own.
    auto area = editor.getLocalArea(control, control->getLocalBounds());
    // Found by the ID that styleCaption gives a caption: the parameter's ID followed by ".label".
    if (auto* parent = control->getParentComponent())
        if (auto* caption = parent->findChildWithID(control->getComponentID() + ".label");
            caption != nullptr && caption->isVisible())
            area = area.getUnion(editor.getLocalArea(caption, caption->getLocalBounds()));
    // The frame is drawn at the editor's scale, round the control as the editor shows it.
    const auto frame = area.toFloat()
                           .transformedBy(juce::AffineTransform::scale(1.0f / scale))
                           .getSmallestIntegerContainer();
    // With the frame's top at 50, the outline's top is 50 - 3 - 7 = 40; its paint skips the upper
    // 7 for the tag, so the line runs about 3 above the control. Bounds are set before the
    // outline's own transform: at scale 1.5 an editor x of 150 became 100 above, and is drawn at
    // 150 again.
    outline->setBounds(frame.expanded(kOutlineGap).withTop(frame.getY() - kOutlineGap - kTagHeight / 2));
    outline->setVisible(true);
    outline->toFront(false);
    if (dialog != nullptr)
        dialog->toFront(false);
}
} // namespace amp_ui
