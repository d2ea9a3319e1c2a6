/*
 * Carries the common parameters' values into the chain through a constant table that pairs each
 * definition with a setter. The constructor looks up the raw values by ID once; applyTo then walks
 * the table and the pointers by the same index, so both must keep the common table's order, which
 * a compile-time check enforces for the reads.
 */
#include "plugin/parameters/CommonParameterReader.h"

#include "plugin/parameters/ParameterReads.h"

namespace amp_ui
{
namespace
{
namespace common = CommonParameters;
using amp_dsp::AmpChain;

/** What a block does with one common parameter's value, as params::readAs gives it. */
using Setter = void (*)(AmpChain& chain, float value) noexcept;

struct CommonRead
{
    const ParameterDefinition* definition;
    Setter set; // nullptr: not polled
};

constexpr bool on(float toggle) noexcept
{
    // readAs has already made a toggle exactly 0 or 1, so this only turns it back into a bool.
    return toggle >= 0.5f;
}

// In host order, as the common table.
constexpr std::array<CommonRead, common::kAll.size()> kReads { {
    { &common::inputGain, [](AmpChain& c, float db) noexcept { c.getInputStage().setInputLevelDb(db); } },
    { &common::gateThreshold, [](AmpChain& c, float db) noexcept { c.getInputStage().setThresholdDb(db); } },
    { &common::osFactor,
      [](AmpChain& c, float index) noexcept { c.setPendingFactorIndex(static_cast<int>(index)); } },
    { &common::osMode,
      [](AmpChain& c, float index) noexcept { c.setPendingModeIndex(static_cast<int>(index)); } },
    { &common::cabBypass, [](AmpChain& c, float toggle) noexcept { c.getIRLoader().setBypass(on(toggle)); } },
    { &common::irBlend, [](AmpChain& c, float blend) noexcept { c.getIRLoader().setBlend(blend); } },
    { &common::irPhaseInvert,
      [](AmpChain& c, float toggle) noexcept { c.getIRLoader().setPhaseInvert(on(toggle)); } },
    { &common::irAStock, nullptr },
    { &common::irBStock, nullptr },
    { &common::postHpf, [](AmpChain& c, float hz) noexcept { c.getPostStage().setHighPassHz(hz); } },
    { &common::postLpf, [](AmpChain& c, float hz) noexcept { c.getPostStage().setLowPassHz(hz); } },
    { &common::outputLevel, [](AmpChain& c, float db) noexcept { c.getPostStage().setOutputLevelDb(db); } },
} };

constexpr bool readsFollowTheTable()
{
    // Compares addresses, not IDs, so each row must point at the common table's own object. A
    // forgotten last row leaves a null definition and fails too.
    for (size_t i = 0; i < kReads.size(); ++i)
        if (kReads[i].definition != common::kAll[i])
            return false;
    return true;
}
static_assert(readsFollowTheTable(), "one read per common parameter, in the table's order");
} // namespace

CommonParameterReader::CommonParameterReader(juce::AudioProcessorValueTreeState& apvts)
{
    // getRawParameterValue gives null for an ID the tree lacks, and the entry then stays null.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = apvts.getRawParameterValue(common::kAll[i]->id);
}

void CommonParameterReader::applyTo(AmpChain& chain, const SoundChangeOrder& order) const noexcept
{
    // A raw osFactor of 7 is set as index 2, the last item; a NaN yields no value, so the setter
    // is not called.
    for (size_t i = 0; i < kReads.size(); ++i)
        if (kReads[i].set != nullptr)
            if (const auto value = params::readAs(*kReads[i].definition, order.source(raw[i])))
                kReads[i].set(chain, *value);
}

} // namespace amp_ui
