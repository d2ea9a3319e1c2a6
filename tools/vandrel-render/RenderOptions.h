#pragma once

#include <optional>
#include <string>
#include <vector>

namespace amp_render
{
/** Sample format of the written files. */
enum class OutputBits
{
    sameAsInput,
    int16,
    int24,
    float32,
};

/** What the command line asks for, checked for form only: files and parameter values are
    checked by the renderer. */
struct RenderOptions
{
    std::vector<std::string> inputs;
    std::string outputFile; // -o, for a single input
    std::string outputDir; // -d, for any number of inputs

    std::vector<std::string> settings; // "ID=VALUE", in command-line order
    std::string stateFile;
    std::string presetName; // a factory or user preset, applied after the state
    std::string saveStateFile;
    std::string irAFile;
    std::string irBFile;
    // --ir-level: true matched (the stock cabinets' loudness), false as recorded; unset, the
    // --ir-a and --ir-b files are matched and a state's or preset's keep their own setting.
    std::optional<bool> irLevelMatched;
    std::string midiFile; // program changes and controllers, applied at their times
    std::string midiMapFile; // which controller drives which control (else the state's)

    int blockSize = 256;
    std::optional<double> tailSeconds; // unset: the processor's own tail
    int jobs = 0; // 0: one per core
    OutputBits bits = OutputBits::sameAsInput;
    bool monoOutput = false; // a mono input stays mono
    bool latencyCompensation = true;
    bool quiet = false;
    bool listParameters = false;
    bool listPresets = false;
    bool tunerReport = false; // --tuner: prints the input's tuning instead of rendering
    double tunerReferenceHz = 440.0; // --a4

    static constexpr int kMinBlockSize = 16;
    static constexpr int kMaxBlockSize = 16384;
    static constexpr double kMaxTailSeconds = 600.0;
    static constexpr int kMaxJobs = 256;
};

/** Exit codes: success, a file that could not be read or written, a command line that does
    not make sense (unknown option or parameter, a value out of form). */
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsageError = 2;
} // namespace amp_render
