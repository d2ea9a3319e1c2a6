/*
 * Builds one constant table of named sounds and hands it out by reference. An entry lists
 * parameter IDs with plain values, the cabinet choices being indices written as floats, and a
 * parameter it leaves out stands at its default. The table is filled during static initialisation,
 * so code that runs in another file's static initialiser must not count on it being ready.
 */
#include "plugin/state/CleanFactoryPresets.h"

#include "plugin/parameters/ParameterIDs.h"

// The clean amplifier's factory presets: the amp's own knobs and the stock cabinets (0 open
// ceramic 1x12, 1 open alnico 1x12, 2 closed heavy 4x12), with one preset for each pairing
// of two cabinets. Each preset's output level brings it to the loudness of the first, so
// stepping through them does not jump in level.
namespace
{
namespace ids = amp_ui::ParameterIDs;

// A preset's place here is its program number: Surf Spring is 2, counting from 0, and an entry put
// in before it would make it 3 for hosts that recall programs by number. Output levels belong to
// the other settings of their entry: Edge of Break-up, at volume 8.2, sits at -9.2, while Warm
// Jazz, at 3.6, sits at 5.7. A change to volume, tone or cabinet therefore needs the level matched
// again.
const std::vector<amp_ui::FactoryPreset> kPresets {
    { "Vandrel Default", {} },
    { "Bright Clean",
      {
          { ids::cleanVolume, 3.8f },
          { ids::cleanTreble, 9.5f },
          { ids::cleanBass, 3.0f },
          { ids::cleanReverb, 2.0f },
          { ids::irAStock, 0.0f },
          { ids::irBStock, 1.0f },
          { ids::irBlend, 0.2f },
          { ids::postHpf, 120.0f },
          { ids::postLpf, 16000.0f },
          { ids::outputLevel, -2.3f },
      } },
    { "Surf Spring",
      {
          { ids::cleanVolume, 5.0f },
          { ids::cleanTreble, 7.0f },
          { ids::cleanBass, 4.5f },
          { ids::cleanReverb, 7.8f },
          { ids::irAStock, 1.0f },
          { ids::postLpf, 11000.0f },
          { ids::outputLevel, -4.5f },
      } },
    { "Slow Deep Tremolo",
      {
          { ids::cleanVolume, 4.4f },
          { ids::cleanTreble, 5.5f },
          { ids::cleanBass, 5.5f },
          { ids::cleanReverb, 3.5f },
          { ids::cleanTremSpeed, 2.2f },
          { ids::cleanTremIntensity, 8.5f },
          { ids::outputLevel, 2.6f },
      } },
    { "Warm Jazz",
      {
          { ids::cleanVolume, 3.6f },
          { ids::cleanTreble, 2.8f },
          { ids::cleanBass, 6.2f },
          { ids::cleanReverb, 1.5f },
          { ids::irAStock, 1.0f },
          { ids::irBStock, 2.0f },
          { ids::irBlend, 0.5f },
          { ids::postHpf, 70.0f },
          { ids::postLpf, 5500.0f },
          { ids::outputLevel, 5.7f },
      } },
    { "Edge of Break-up",
      {
          { ids::cleanVolume, 8.2f },
          { ids::cleanTreble, 6.2f },
          { ids::cleanBass, 5.2f },
          { ids::cleanReverb, 1.8f },
          { ids::inputGain, 6.0f },
          { ids::irAStock, 0.0f },
          { ids::irBStock, 2.0f },
          { ids::irBlend, 0.4f },
          { ids::outputLevel, -9.2f },
      } },
    { "Big Room 4x12",
      {
          { ids::cleanVolume, 5.5f },
          { ids::cleanTreble, 6.0f },
          { ids::cleanBass, 4.6f },
          { ids::cleanReverb, 3.0f },
          { ids::irAStock, 2.0f },
          { ids::postHpf, 70.0f },
          { ids::outputLevel, -4.2f },
      } },
    { "Ambient Wash",
      {
          { ids::cleanVolume, 3.8f },
          { ids::cleanTreble, 4.8f },
          { ids::cleanBass, 5.2f },
          { ids::cleanReverb, 9.0f },
          { ids::cleanTremSpeed, 5.5f },
          { ids::cleanTremIntensity, 3.0f },
          { ids::irAStock, 0.0f },
          { ids::irBStock, 1.0f },
          { ids::irBlend, 0.6f },
          { ids::postLpf, 7000.0f },
          { ids::outputLevel, 2.3f },
      } },
};
} // namespace

const std::vector<amp_ui::FactoryPreset>& amp_ui::cleanFactoryPresets()
{
    // No copy is made, so the reference and the name pointers in it stay valid until static
    // destruction, and reading from several threads needs no lock.
    return kPresets;
}
