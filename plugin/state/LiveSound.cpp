#include "plugin/state/LiveSound.h"

#include "dsp/cabinet/StockCabinetNames.h"
#include "plugin/parameters/CommonParameters.h"
#include "plugin/parameters/ParameterIDs.h"
#include "plugin/parameters/ParameterReads.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace amp_ui
{
namespace
{
/** Without a lock, so that the audio thread may ask: JUCE's own isThisTheMessageThread()
    takes a mutex, which the message thread holds too. The message thread is set once, at
    start-up, and JUCE itself reads it unlocked the same way. */
bool isThisTheMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr
        && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace

LiveSound::LiveSound(juce::AudioProcessorValueTreeState& tree, amp_dsp::DualIRLoader& irLoader,
                     SoundChangeOrder& order, LevelDirection direction, TreeCatchUp catchUp)
    : apvts(tree),
      loader(irLoader),
      soundChange(order),
      levelDirection(std::move(direction)),
      catchUpTree(std::move(catchUp)),
      stockValues { tree.getRawParameterValue(ParameterIDs::irAStock),
                    tree.getRawParameterValue(ParameterIDs::irBStock) },
      lastStockIndex { CommonParameters::irAStock.defaultIndex(), CommonParameters::irBStock.defaultIndex() }
{
}

SavedState::CabinetPaths LiveSound::cabinetPaths() const
{
    SavedState::CabinetPaths paths { loader.getIRPath(Slot::A), loader.getIRPath(Slot::B) };
    paths.matchLevelA = paths.slotA.isEmpty() || loader.getLevelMatch(Slot::A);
    paths.matchLevelB = paths.slotB.isEmpty() || loader.getLevelMatch(Slot::B);
    return paths;
}

Sound LiveSound::capture() const
{
    Sound sound;
    for (auto* parameter : getProcessor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (const auto& id = ranged->getParameterID(); !isInstanceParameter(id))
                sound.values[id] = apvts.getRawParameterValue(id)->load();

    sound.paths = cabinetPaths();
    return sound;
}

void LiveSound::apply(const Sound& sound)
{
    // What turns the level up waits until what turns it down has landed.
    std::vector<const std::atomic<float>*> raising;
    for (const auto& [id, value] : sound.values)
        if (const auto* raw = apvts.getRawParameterValue(id); raw != nullptr && !isInstanceParameter(id))
            if ((value - raw->load()) * static_cast<float>(levelDirection(id)) > 0.0f)
                raising.push_back(raw);
    soundChange.begin(raising);

    // A host records a change made on its message thread only inside a gesture.
    const bool asGestures = isThisTheMessageThread();
    for (const auto& [id, value] : sound.values)
    {
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr || isInstanceParameter(id)
            || apvts.getRawParameterValue(id)->load() == heldValue(*parameter, value))
            continue;

        if (asGestures)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        if (asGestures)
            parameter->endChangeGesture();
    }

    applyCabinetSlot(Slot::A, sound.paths.slotA, sound.paths.matchLevelA);
    applyCabinetSlot(Slot::B, sound.paths.slotB, sound.paths.matchLevelB);
}

void LiveSound::writeState(juce::MemoryBlock& destData) const
{
    auto parameters = apvts.copyState();
    if (catchUpTree)
        catchUpTree(parameters);
    SavedState::write(parameters, cabinetPaths(), getProcessor(), destData);
}

std::optional<SavedState::Restored> LiveSound::readState(const void* data, int sizeInBytes) const
{
    return SavedState::read(data, sizeInBytes, getProcessor());
}

Sound LiveSound::soundFromTree(const juce::ValueTree& parameters, const SavedState::CabinetPaths& paths) const
{
    return amp_ui::soundFromTree(parameters, paths, getProcessor());
}

void LiveSound::applyCabinetSlot(Slot slot, const juce::String& path, bool matchLevel)
{
    if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
    {
        if (loader.getIRPath(slot) != path)
            loader.loadFile(slot, juce::File(path), matchLevel);
        else if (loader.getLevelMatch(slot) != matchLevel)
            loader.setLevelMatch(slot, matchLevel);
        return;
    }

    // A changed stock parameter has already asked for its cabinet; the slot still needs
    // one when it plays a file.
    if (loader.getIRPath(slot).isNotEmpty())
        restoreCabinetSlot(slot, {}, matchLevel);
}

void LiveSound::restoreCabinetSlot(Slot slot, const juce::String& path, bool matchLevel)
{
    // A saved file plays again only where it still is; a path that is not absolute means
    // nothing on this machine. Otherwise the slot gets the stock cabinet saved for it.
    if (juce::File::isAbsolutePath(path))
    {
        const juce::File file(path);
        if (file.existsAsFile())
        {
            loader.loadFile(slot, file, matchLevel);
            return;
        }
    }

    const auto s = static_cast<size_t>(slot);
    if (const auto index = params::readChoice(stockValues[s], amp_dsp::kNumStockCabinets))
    {
        lastStockIndex[s].store(*index);
        loader.selectStock(slot, *index);
    }
}

void LiveSound::stockParameterChanged(Slot slot, float newValue)
{
    if (!std::isfinite(newValue))
        return;

    const int index = static_cast<int>(
        std::clamp(std::trunc(newValue), 0.0f, static_cast<float>(amp_dsp::kNumStockCabinets - 1)));

    // JUCE notifies the first set of a parameter even when the value is unchanged; the
    // stock cabinet the slot already holds must not replace a file loaded into it.
    auto& last = lastStockIndex[static_cast<size_t>(slot)];
    if (last.exchange(index) == index)
        return;

    // Host automation can arrive on the audio thread, which must neither lock nor
    // allocate: there the loader only stores the index for its worker.
    if (isThisTheMessageThread())
        loader.selectStock(slot, index);
    else
        loader.requestStockFromAnyThread(slot, index);
}
} // namespace amp_ui
