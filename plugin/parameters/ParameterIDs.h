#pragma once

// The processor's parameter IDs: the stable names that saved states, the editor and the
// processor's own reads share. Never rename one; hosts store them in projects.
namespace amp_ui::ParameterIDs
{
// The clean amplifier's own front-panel knobs.
inline constexpr const char* cleanVolume = "clean_volume";
inline constexpr const char* cleanTreble = "clean_treble";
inline constexpr const char* cleanBass = "clean_bass";
inline constexpr const char* cleanReverb = "clean_reverb";
inline constexpr const char* cleanTremSpeed = "clean_trem_speed";
inline constexpr const char* cleanTremIntensity = "clean_trem_intensity";

// Common to every amplifier built on AmpPluginProcessorBase.
inline constexpr const char* inputGain = "input_gain";
inline constexpr const char* gateThreshold = "gate_threshold";
inline constexpr const char* osFactor = "os_factor";
inline constexpr const char* osMode = "os_mode";
inline constexpr const char* cabBypass = "cab_bypass";
inline constexpr const char* irBlend = "ir_blend";
inline constexpr const char* irPhaseInvert = "ir_phase_invert";
inline constexpr const char* irAStock = "ir_a_stock";
inline constexpr const char* irBStock = "ir_b_stock";
inline constexpr const char* postHpf = "post_hpf";
inline constexpr const char* postLpf = "post_lpf";
inline constexpr const char* outputLevel = "output_level";

// Last of all: the amp's bypass, which hosts' own bypass switches move.
inline constexpr const char* bypass = "bypass";
} // namespace amp_ui::ParameterIDs
