/*
 * Turns the program's arguments into render options, or into help text or a one-line error with an
 * exit code. Arguments are first checked as UTF-8, then CLI11 fills the options through references
 * and rejects bad values and excluded pairs. After that come the rules it is not given here: empty
 * names, finite numbers and which files suit which mode. Options are handed over only when all of
 * this has passed; otherwise shouldRun stays false.
 */
#include "CommandLine.h"

#include "io/StrictUtf8.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace amp_render
{
namespace
{
constexpr const char* kDescription
    = "Renders WAV files through the Vandrel Clean amplifier, as a host would: every parameter, the\n"
      "cabinet slots and the reported latency, offline and deterministic.";

// Written by hand, unlike the option list that CLI11 generates, so a change to options, formats or
// exit codes has to be repeated here.
constexpr const char* kFooter
    = "Examples:\n"
      "  vandrel-render di.wav -o amp.wav\n"
      "  vandrel-render --set clean_volume=6 --set os_mode=\"Linear Phase\" --ir-a cab.wav di.wav -o "
      "amp.wav\n"
      "  vandrel-render --state tone.state takes/*.wav -d reamped\n"
      "  vandrel-render --preset \"Surf Spring\" --set clean_reverb=9 di.wav -o surf.wav\n"
      "  vandrel-render --midi moves.mid --midi-map pedals.txt take.wav -o out.wav\n"
      "  vandrel-render --tuner di.wav\n"
      "\n"
      "Parameter values are in the parameter's own units (--list-params); choices take an index or\n"
      "their text, toggles on/off/0/1. The output keeps the input's rate, channels (mono gives\n"
      "stereo unless --mono) and sample format (16, 24 or 32-bit float; 8-bit stays 8-bit, 32-bit\n"
      "integer becomes 32-bit float) unless --bits is given.\n"
      "\n"
      "--midi plays a MIDI file's program changes and controllers against the input, from its start:\n"
      "program change N loads preset N (the factory presets from 0, then the user's by name), and a\n"
      "controller drives the control the map binds it to. A map file has lines \"cc NUMBER CONTROL\"\n"
      "(a parameter ID or \"tuner\") and \"channel omni\" or \"channel 1\" to 16.\n"
      "\n"
      "Exit status: 0 done, 1 a file could not be read or written, 2 a bad command line.";

// The keys must stay the same as the names --bits accepts below, because the lookup throws for a
// missing key.
const std::map<std::string, OutputBits> kBitsNames {
    { "16", OutputBits::int16 },
    { "24", OutputBits::int24 },
    { "32f", OutputBits::float32 },
};

ParsedCommandLine usageError(std::string message)
{
    ParsedCommandLine result;
    result.exitCode = kExitUsageError;
    result.error = std::move(message);
    return result;
}

/** CLI11 ends some messages with a newline or a hint on a second line; one line is kept. */
std::string firstLine(const std::string& text)
{
    // The newline itself is dropped too; text without one is returned whole.
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

/** The checks CLI11's validators cannot make: numbers must be finite, and the files named
    must fit the mode (one input with -o, any with -d). */
std::string checkCombination(const RenderOptions& options)
{
    // Checked only when --tail was given. The finite test turns away "nan" and "inf", which can
    // parse as numbers; 0 and the maximum itself are allowed.
    if (options.tailSeconds.has_value()
        && !(std::isfinite(*options.tailSeconds) && *options.tailSeconds >= 0.0
             && *options.tailSeconds <= RenderOptions::kMaxTailSeconds))
        return "--tail: give seconds from 0 to "
            + std::to_string(static_cast<int>(RenderOptions::kMaxTailSeconds));

    // The negated form refuses NaN as well. It runs in every mode, so the default has to lie
    // within the range.
    if (!(options.tunerReferenceHz >= 430.0 && options.tunerReferenceHz <= 450.0))
        return "--a4: give a reference pitch from 430 to 450 Hz";

    // Listings need neither inputs nor outputs, so the file rules below do not apply to them.
    if (options.listParameters || options.listPresets)
        return {};

    // CLI11 has already refused -o, -d and --midi together with --tuner, which leaves only the
    // state file and the number of inputs to check.
    if (options.tunerReport)
    {
        if (!options.saveStateFile.empty())
            return "--tuner writes no files: leave out --save-state";
        return options.inputs.size() == 1 ? std::string {} : "--tuner reads exactly one input file";
    }

    const bool toFile = !options.outputFile.empty();
    const bool toDir = !options.outputDir.empty();

    if (options.inputs.empty())
    {
        // Having no inputs is valid for one job, writing a state: --preset NAME --save-state FILE
        // passes, but adding -o or -d to it does not.
        if (toFile || toDir || options.saveStateFile.empty())
            return "no input files (vandrel-render IN.wav -o OUT.wav, or IN1.wav IN2.wav ... -d OUTDIR)";
        return {};
    }

    if (!toFile && !toDir)
        return "no output: give -o OUT.wav for one input or -d OUTDIR for several";

    // Three inputs with -o end here with "use -d OUTDIR for 3 inputs"; one input may use either -o
    // or -d.
    if (toFile && options.inputs.size() > 1)
        return "-o takes exactly one input; use -d OUTDIR for " + std::to_string(options.inputs.size())
            + " inputs";

    return {};
}
} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    // Names and values become strings, which only well-formed UTF-8 may.
    for (size_t i = 0; i < arguments.size(); ++i)
        if (!amp_io::isStrictUtf8(arguments[i].data(), arguments[i].size()))
            return usageError("argument " + std::to_string(i + 1) + " is not valid UTF-8 text");

    // CLI11 keeps references to these variables and writes to them during the parse, so they must
    // outlive it and stay in place until then.
    RenderOptions options;
    std::string bitsName;
    std::string irLevelName;

    CLI::App app { kDescription, "vandrel-render" };
    app.footer(kFooter);
    app.get_formatter()->column_width(30);

    // A positional list: arguments that belong to no option are collected here in the order given.
    app.add_option("inputs", options.inputs, "WAV files to render")->type_name("IN.wav");
    auto* output = app.add_option("-o,--output", options.outputFile, "Output file, for one input")
                       ->type_name("OUT.wav");
    auto* outputDir = app.add_option("-d,--out-dir", options.outputDir,
                                     "Folder for the outputs, each named like its input (created if missing)")
                          ->type_name("OUTDIR");
    // With both -o and -d the parse fails, so the later code can take at most one of them to be
    // set.
    output->excludes(outputDir);

    // The target is a list, and CLI11 would let one --set take several values. Without the limit,
    // "--set a=1 di.wav" would take di.wav as a second setting instead of an input.
    app.add_option("--set", options.settings, "Sets a parameter; repeat for more")
        ->type_name("ID=VALUE")
        ->allow_extra_args(false);
    app.add_option("--state", options.stateFile, "Loads a saved state (applied before --set)")
        ->type_name("FILE");
    app.add_option("--preset", options.presetName,
                   "Loads a factory or user preset by name (after --state, before --set)")
        ->type_name("NAME");
    app.add_option("--save-state", options.saveStateFile, "Writes the resulting state, to reuse with --state")
        ->type_name("FILE");
    app.add_option("--ir-a", options.irAFile, "Impulse response WAV for cabinet slot A")->type_name("FILE");
    app.add_option("--ir-b", options.irBFile, "Impulse response WAV for cabinet slot B")->type_name("FILE");
    app.add_option("--ir-level", irLevelName,
                   "How the cabinet WAV files play: matched to the stock cabinets' loudness or as "
                   "recorded (default: matched for --ir-a and --ir-b; a state's files keep theirs)")
        ->check(CLI::IsMember({ "matched", "recorded" }))
        ->type_name("matched|recorded");
    auto* midi = app.add_option("--midi", options.midiFile,
                                "Plays the program changes and controllers of a MIDI file at their times")
                     ->type_name("FILE.mid");
    app.add_option("--midi-map", options.midiMapFile,
                   "The controllers' map for --midi (default: the one saved with --state)")
        ->type_name("FILE");
    app.add_flag("--list-params", options.listParameters,
                 "Prints the parameters with ranges, defaults, units");
    app.add_flag("--list-presets", options.listPresets, "Prints the factory presets, then the user's");
    auto* tuner
        = app.add_flag("--tuner", options.tunerReport,
                       "Prints the input's tuning every 100 ms instead of rendering (no audio written)");
    tuner->excludes(output)->excludes(outputDir)->excludes(midi);
    // Giving --a4 without --tuner is a parse error; the range is checked after parsing, where NaN
    // can be caught.
    app.add_option("--a4", options.tunerReferenceHz, "Reference pitch for --tuner (430 to 450, default 440)")
        ->type_name("HZ")
        ->needs(tuner);

    app.add_option("--block", options.blockSize, "Block size in samples (default 256)")
        ->check(CLI::Range(RenderOptions::kMinBlockSize, RenderOptions::kMaxBlockSize));
    // No range check is attached here, since checkCombination tests the limits along with
    // finiteness.
    app.add_option("--tail", options.tailSeconds,
                   "Seconds rendered after the input ends (default: the amp's tail, 2.5)");
    app.add_option("-j,--jobs", options.jobs, "Files rendered at once (default: one per core)")
        ->check(CLI::Range(1, RenderOptions::kMaxJobs));
    // Read into a string first and turned into the enum after parsing, when the name is known to
    // be one of these three.
    app.add_option("--bits", bitsName, "Output sample format: 16, 24 or 32f (default: the input's)")
        ->check(CLI::IsMember({ "16", "24", "32f" }));
    app.add_flag("--mono", options.monoOutput, "A mono input gives a mono output (default: stereo)");
    // Bound to no variable: the flag is negative while the option is positive, so its count is
    // inverted after the parse.
    app.add_flag("--no-latency-comp", "Keeps the amp's latency in the output (default: removed)");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // CLI11 reports help and errors by throwing. Its help exception derives from ParseError, so it
    // must be caught first, or --help would come back as a usage error.
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        // The exit code keeps its default of success, and shouldRun stays false so that nothing is
        // rendered.
        ParsedCommandLine result;
        result.helpText = app.help();
        return result;
    }
    catch (const CLI::ParseError& error)
    {
        return usageError(firstLine(error.what()));
    }

    // An option given an empty name would otherwise be silently left out.
    const std::pair<const char*, const std::string*> named[] = {
        { "--preset", &options.presetName },
        { "--state", &options.stateFile },
        { "--save-state", &options.saveStateFile },
        { "--ir-a", &options.irAFile },
        { "--ir-b", &options.irBFile },
        { "--output", &options.outputFile },
        { "--out-dir", &options.outputDir },
    };
    // The count tells an option given as "" from one left out, since both leave the string empty.
    // A name of spaces alone counts as empty too. This must come before checkCombination, which
    // would take an empty -o for a missing one.
    for (const auto& [option, value] : named)
        if (app.count(option) > 0 && juce::String(*value).trim().isEmpty())
            return usageError(
                std::string(option)
                + (option == std::string("--preset") ? " needs a preset's name" : " needs a file name"));

    options.latencyCompensation = app.count("--no-latency-comp") == 0;
    // An empty name means --bits was not given, and the option keeps its default.
    if (!bitsName.empty())
        options.bits = kBitsNames.at(bitsName);
    // Assigned only when the option was given, so that "recorded" can be told from no choice at
    // all.
    if (!irLevelName.empty())
        options.irLevelMatched = irLevelName == "matched";

    // Runs last, on options that are completely filled in; an empty string means no problem.
    if (const auto problem = checkCombination(options); !problem.empty())
        return usageError(problem);

    ParsedCommandLine result;
    result.shouldRun = true;
    // Moving the options out is possible now because the parse that writes through CLI11's
    // references is over.
    result.options = std::move(options);
    return result;
}
} // namespace amp_render
