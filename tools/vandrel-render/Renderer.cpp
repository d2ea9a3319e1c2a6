/*
 * Turns command-line options into one run: a listing, a tuning report, a saved state, rendered
 * audio files, or the last two together. runCommandLine() parses the arguments and passes the
 * options to runRenderer(), which gives them to a Run. There buildSettings() loads everything into
 * one CleanAmpProcessor and keeps the result as a state block in RenderSettings, findClash()
 * compares outputs with inputs, and only then are files written. render() shares the planned files
 * among threads that read the same settings. buildSettings() has to run before findClash(),
 * because it fills in the preset file and cabinet paths compared there.
 */
#include "Renderer.h"

#include "AudioFileInput.h"
#include "BatchPlan.h"
#include "CommandLine.h"
#include "MidiFileInput.h"
#include "ParameterSetting.h"
#include "ReplacingFile.h"
#include "TuningReport.h"

#include "dsp/cabinet/ImpulseResponseReader.h"
#include "io/RegularFile.h"
#include "io/StrictUtf8.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/midi/MidiMap.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace amp_render
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

constexpr const char* kErrorPrefix = "vandrel-render: error: ";
constexpr const char* kWarningPrefix = "vandrel-render: warning: ";
// 16 MiB, that is 16777216 bytes. The limit also keeps a state's size within the int that
// restoreState() casts it to.
constexpr juce::int64 kMaxStateBytes = 16 * 1024 * 1024;

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** Reads a saved state and restores it; an empty string, or why the file is not one. The
    cabinet files it names are returned so that a missing one can be reported. */
std::string restoreState(CleanAmpProcessor& processor, const juce::File& file, juce::String& irPathA,
                         juce::String& irPathB)
{
    // Only a regular file is read, and no more of it than a state can be.
    const auto contents = amp_io::readRegularFile(file, kMaxStateBytes);
    // Tested before ok() so that an oversized file gets its own message instead of the general
    // error text.
    if (contents.tooLarge)
        return pathOf(file) + ": too large for a saved state";
    if (!contents.ok())
        return pathOf(file) + ": " + contents.error.toStdString();
    const auto& data = *contents.data;

    // An empty result means that the processor refused the data; the run then ends before any
    // output is written.
    const auto paths = processor.restoreState(data.getData(), static_cast<int>(data.getSize()));
    if (!paths)
        return pathOf(file) + ": not a saved state of this amplifier";

    // buildSettings() later compares these with the paths the loader reports, to find a cabinet
    // file that did not load.
    irPathA = paths->slotA;
    irPathB = paths->slotB;
    return {};
}

/** Checks that the file reads as an impulse response, then asks the slot for it. */
std::string loadImpulseResponse(CleanAmpProcessor& processor, Slot slot, const juce::File& file,
                                bool matchLevel)
{
    // The reason in the words the editor's status line uses.
    juce::AudioBuffer<float> ir;
    double rate = 0.0;
    juce::String name;
    auto error = amp_dsp::IRReadError::none;
    // This read only tests the file: samples, rate and name are dropped on return, and the slot is
    // given the file itself. loadFile() below hands no result to this code, so without the test a
    // bad file would bring no error here.
    if (!amp_dsp::readImpulseResponse(amp_dsp::IRSource { true, 0, file.getFullPathName() }, ir, rate, name,
                                      {}, &error))
        return pathOf(file) + ": cannot be loaded as an impulse response: " + amp_dsp::describe(error);

    processor.getIRLoader().loadFile(slot, file, matchLevel);
    return {};
}

/** Reads a MIDI map file and makes it the processor's; each line left out gives a warning.
    An empty string, or why the file is not a map. */
std::string loadMidiMap(CleanAmpProcessor& processor, const juce::File& file,
                        std::vector<std::string>& warnings)
{
    const auto contents = amp_io::readRegularFile(file, amp_ui::midi::MidiMapText::kMaxBytes);
    if (!contents.ok())
        return pathOf(file) + ": " + contents.error.toStdString();

    auto& midi = processor.getMidi();
    juce::StringArray problems;
    // The callback asks this processor which target ids exist, so each id is judged against its
    // own controls. Problems are collected on the side and do not make the read fail; only a
    // missing map does.
    const auto map = amp_ui::midi::MidiMapText::readBytes(
        contents.data->getData(), contents.data->getSize(),
        [&midi](const juce::String& id) { return midi.isTarget(id); }, problems);
    if (!map.has_value())
        return pathOf(file) + ": is not a MIDI map (not UTF-8 text)";
    for (const auto& problem : problems)
        warnings.push_back(pathOf(file) + ": " + problem.toStdString());
    // Has to come after the state is restored, which may bring a map of its own, and before
    // describeUnusedMidi() reads the map.
    midi.setMap(*map);
    return {};
}

/** "11, 12 and 74". */
std::string listNumbers(const std::set<int>& numbers)
{
    std::string text;
    size_t done = 0;
    for (const int number : numbers)
    {
        // done counts the numbers begun so far, which tells whether the current one is the last.
        // For 11, 12 and 74 the second number makes it 2 of 3 and gets a comma, the third makes it
        // 3 of 3 and gets "and".
        if (done > 0)
            text += ++done == numbers.size() ? " and " : ", ";
        else
            ++done;
        text += std::to_string(number);
    }
    return text;
}

/** What of a MIDI file will do nothing: controllers that drive no control, program changes
    past the preset list, events on a channel the map does not listen on. */
std::vector<std::string> describeUnusedMidi(const CleanAmpProcessor& processor, const juce::File& file,
                                            const std::vector<TimedMidiEvent>& events)
{
    const auto map = processor.getMidi().getMap();
    const int numPresets = static_cast<int>(processor.getPresets().getEntries().size());
    // Sets, so a controller sent a thousand times is named once and the numbers come out in
    // ascending order.
    std::set<int> unboundControllers, missingPrograms;
    int otherChannel = 0;
    for (const auto& event : events)
    {
        const int status = event.bytes[0];
        // The low four bits of a status byte hold the channel from 0, while the map counts from 1:
        // status 0xb2 is channel 3. Such an event is only counted, and the tests below are skipped
        // for it.
        if (map.channel != amp_ui::midi::kAnyChannel && (status & 0x0f) + 1 != map.channel)
        {
            ++otherChannel;
            continue;
        }
        // Programs count from 0, so with 12 presets program 11 is the last that names one and 12
        // is reported.
        if ((status & 0xf0) == 0xc0 && event.bytes[1] >= numPresets)
            missingPrograms.insert(event.bytes[1]);
        // A controller that isLearnableController() turns down is left out of the report, even
        // when no binding uses it.
        if ((status & 0xf0) == 0xb0 && amp_ui::midi::isLearnableController(event.bytes[1])
            && std::none_of(map.bindings.begin(), map.bindings.end(),
                            [&](const auto& binding) { return binding.controller == event.bytes[1]; }))
            unboundControllers.insert(event.bytes[1]);
    }

    std::vector<std::string> notes;
    const auto path = pathOf(file);
    if (!unboundControllers.empty())
        notes.push_back(path + ": controller" + (unboundControllers.size() > 1 ? "s " : " ")
                        + listNumbers(unboundControllers)
                        + " drive no control (give a --midi-map, or a --state that has one)");
    if (!missingPrograms.empty())
        notes.push_back(path + ": program change" + (missingPrograms.size() > 1 ? "s " : " ")
                        + listNumbers(missingPrograms) + " name no preset (there are "
                        + std::to_string(numPresets) + ", from 0) and change nothing");
    // The count can exceed 0 only when the map has one fixed channel, so the channel printed here
    // is a real number and not kAnyChannel.
    if (otherChannel > 0)
        notes.push_back(path + ": " + std::to_string(otherChannel)
                        + " program changes and controllers on other" + " channels than "
                        + std::to_string(map.channel) + ", which the map listens on, are ignored");
    return notes;
}

/** Every preset by name: the factory ones, then the user's from their folder. */
std::string describePresets(const amp_ui::PresetManager& presets)
{
    std::string text = "Factory presets:\n";
    for (int i = 0; i < presets.getNumFactoryPresets(); ++i)
        text += "  " + presets.getFactoryPresetName(i).toStdString() + "\n";

    const auto folder = presets.getUserFolder();
    const auto names = folder.getNames();
    text += "User presets (" + folder.getFolder().getFullPathName().toStdString() + "):\n";
    for (const auto& name : names)
        text += "  " + name.toStdString() + "\n";
    if (names.isEmpty())
        text += "  (none)\n";
    return text;
}

/** The preset of that name (case ignored): a factory one first, then the user's. */
std::optional<amp_ui::PresetManager::Entry> findPreset(const amp_ui::PresetManager& presets,
                                                       const std::string& name)
{
    // Text that does not convert from UTF-8 becomes an empty name, and spaces around a name are
    // dropped. The first match wins, so a later entry with the same name is not reached.
    const auto wanted = amp_io::utf8ToString(name).value_or(juce::String()).trim();
    for (const auto& entry : presets.getEntries())
        if (entry.name.equalsIgnoreCase(wanted))
            return entry;
    return std::nullopt;
}

// One run from options to exit code. It keeps references to the options and the environment, so
// both must outlive it, as they do in runRenderer(). loadPreset() leaves cabinetSource for the
// warnings in buildSettings() and presetFile for findClash().
class Run
{
public:
    Run(const RenderOptions& renderOptions, RunEnvironment& runEnvironment)
        : options(renderOptions), environment(runEnvironment)
    {
    }

    // The listings and the tuning report return early and are tried in this order, so if several
    // are asked for only the first is done. Otherwise each step runs only if the one before it
    // succeeded.
    int execute()
    {
        if (options.listParameters)
        {
            const CleanAmpProcessor processor;
            environment.out << describeParameters(processor);
            return kExitSuccess;
        }
        if (options.listPresets)
        {
            const CleanAmpProcessor processor;
            environment.out << describePresets(processor.getPresets());
            return kExitSuccess;
        }
        if (options.tunerReport)
        {
            // Takes the first input alone and needs one to be there, since front() on an empty
            // vector is undefined.
            std::string problem;
            const int code = reportTuning(resolve(options.inputs.front()), options.tunerReferenceHz,
                                          environment.out, problem);
            return code == kExitSuccess ? code : fail(code, problem);
        }

        RenderSettings settings;
        if (const int code = buildSettings(settings); code != kExitSuccess)
            return code;

        // Nothing is written before every output is known to be no input.
        if (const auto clash = findClash(settings); !clash.empty())
            return fail(kExitUsageError, clash);

        // Written before any audio, from the same bytes the renders use, and left in place if a
        // render fails later.
        if (!options.saveStateFile.empty())
            if (const auto problem = writeFileReplacing(resolve(options.saveStateFile), settings.state);
                !problem.empty())
                return fail(kExitFileError, problem);

        // Having nothing to render is a success, so a state can be saved on its own. The return
        // also keeps render() from running without inputs.
        if (options.inputs.empty())
            return kExitSuccess;

        return render(settings);
    }

private:
    juce::File resolve(const std::string& path) const
    {
        // getChildFile() takes an absolute path as it is and puts a relative one under the working
        // folder: with /work, out/a.wav becomes /work/out/a.wav.
        return environment.workingFolder.getChildFile(juce::String(path));
    }

    // Prints the error line and returns the code unchanged, so a caller can report and leave in
    // one statement.
    int fail(int code, const std::string& message)
    {
        environment.err << kErrorPrefix << message << '\n';
        return code;
    }

    void warn(const std::string& message) { environment.err << kWarningPrefix << message << '\n'; }

    /** A file of the run, for comparing outputs with inputs. */
    struct RunFile
    {
        juce::File file;
        std::string role; // "the --state file", "its own input"
    };

    /** The first output that is also an input, or another output, as one line; empty when
        there is none. Paths are compared with their links resolved, and existing files also
        by identity (a hard link). */
    std::string findClash(const RenderSettings& settings) const
    {
        // Without inputs the plan stays empty, but a --save-state file is still compared with the
        // files the sound was built from.
        std::vector<RunFile> inputs, outputs;
        const auto plan
            = options.inputs.empty() ? BatchPlan {} : BatchPlan::make(options, environment.workingFolder);
        if (!plan.error.empty())
            return plan.error;
        // All tasks are listed before anything is compared, because one task's output may be
        // another task's input.
        for (const auto& task : plan.tasks)
        {
            inputs.push_back({ task.input, "an input" });
            outputs.push_back({ task.output, "a rendered output" });
        }
        if (!options.stateFile.empty())
            inputs.push_back({ resolve(options.stateFile), "the --state file" });
        // Still the default File unless loadPreset() took a user preset.
        if (presetFile != juce::File())
            inputs.push_back({ presetFile, "the preset's file" });
        // Taken from the settings and not from the options, so cabinet files that a state or
        // preset brought are covered too.
        for (const auto& path : { settings.irPathA, settings.irPathB })
            if (path.isNotEmpty())
                inputs.push_back({ juce::File(path), "an impulse response of the sound" });
        if (!options.saveStateFile.empty())
            outputs.push_back({ resolve(options.saveStateFile), "the --save-state file" });

        // Each output is compared with every input, then only with the outputs after it, which
        // covers each pair once. Two tasks that both write out/x.wav are found when i is at the
        // first and j at the second.
        for (size_t i = 0; i < outputs.size(); ++i)
        {
            for (const auto& input : inputs)
                if (sameFile(outputs[i].file, input.file))
                    return pathOf(outputs[i].file) + ": " + outputs[i].role + " would replace " + input.role
                        + "; choose another output";
            for (size_t j = i + 1; j < outputs.size(); ++j)
                if (sameFile(outputs[i].file, outputs[j].file))
                    return pathOf(outputs[i].file) + ": " + outputs[j].role + " would replace "
                        + outputs[i].role + "; choose another output";
        }
        return {};
    }

    static bool sameFile(const juce::File& a, const juce::File& b)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path pathA(a.getFullPathName().toStdString()), pathB(b.getFullPathName().toStdString());
        // weakly_canonical() resolves links in the part of a path that exists and keeps the rest,
        // so it also serves for an output not yet written. If /a is a link to /b, /a/new.wav and
        // /b/new.wav come out equal.
        const auto realA = fs::weakly_canonical(pathA, error);
        const auto realB = fs::weakly_canonical(pathB, error);
        // A failed resolution gives an empty path. The path as given stands in for it, so that two
        // failures do not count as the same file.
        if ((realA.empty() ? pathA : realA) == (realB.empty() ? pathB : realB))
            return true;
        return fs::equivalent(pathA, pathB, error) && !error;
    }

    /** The state first, then each --set in order, then the IR files: later ones win. */
    int buildSettings(RenderSettings& settings)
    {
        // Used only to gather the settings and gone on return; the renders get the state taken
        // from it below.
        CleanAmpProcessor processor;

        juce::String stateIrA, stateIrB;
        if (!options.stateFile.empty())
            if (const auto problem = restoreState(processor, resolve(options.stateFile), stateIrA, stateIrB);
                !problem.empty())
                return fail(kExitFileError, problem);

        // After the state, so that the preset lies over it, and before the --set values, so that
        // they can change the preset.
        if (!options.presetName.empty())
            if (const int code = loadPreset(processor, stateIrA, stateIrB); code != kExitSuccess)
                return code;

        for (const auto& setting : options.settings)
        {
            std::string note;
            // A problem ends the run, while a note only gives a warning and the loop goes on.
            if (const auto problem = applySetting(processor, setting, note); !problem.empty())
                return fail(kExitUsageError, problem);
            if (!note.empty())
                warn(note);
        }

        const std::array<std::pair<Slot, const std::string*>, 2> irFiles {
            { { Slot::A, &options.irAFile }, { Slot::B, &options.irBFile } }
        };
        // Without a level-match choice these files are loaded with true, while files from a state
        // or preset keep the setting they came with.
        for (const auto& [slot, path] : irFiles)
            if (!path->empty())
                if (const auto problem = loadImpulseResponse(processor, slot, resolve(*path),
                                                             options.irLevelMatched.value_or(true));
                    !problem.empty())
                    return fail(kExitFileError, problem);

        if (!options.midiMapFile.empty())
        {
            std::vector<std::string> notes;
            if (const auto problem = loadMidiMap(processor, resolve(options.midiMapFile), notes);
                !problem.empty())
                return fail(kExitFileError, problem);
            for (const auto& note : notes)
                warn(note);
        }

        if (!options.midiFile.empty())
        {
            const auto file = resolve(options.midiFile);
            auto midi = MidiFileInput::read(file);
            if (!midi.error.empty())
                return fail(kExitFileError, midi.error);
            // These are only warnings: the whole event list is passed on, including the events
            // reported as doing nothing.
            for (const auto& note : describeUnusedMidi(processor, file, midi.events))
                warn(note);
            settings.midiEvents = std::move(midi.events);
        }

        // Given, the choice also holds for the files a state or preset brought.
        auto& loader = processor.getIRLoader();
        if (options.irLevelMatched.has_value())
            for (const auto slot : { Slot::A, Slot::B })
                loader.setLevelMatch(slot, *options.irLevelMatched);

        settings.irPathA = loader.getIRPath(Slot::A);
        settings.irPathB = loader.getIRPath(Slot::B);
        // A path that differs from the recorded one shows that the slot did not take that file.
        // When an IR file was given as an option for the slot, the difference is intended and
        // nothing is said.
        if (options.irAFile.empty() && stateIrA.isNotEmpty() && settings.irPathA != stateIrA)
            warn("the " + cabinetSource + "'s IR A " + stateIrA.toStdString()
                 + " is missing; slot A plays its stock cabinet");
        if (options.irBFile.empty() && stateIrB.isNotEmpty() && settings.irPathB != stateIrB)
            warn("the " + cabinetSource + "'s IR B " + stateIrB.toStdString()
                 + " is missing; slot B plays its stock cabinet");

        // Taken after every change to the processor; a change made below this line would not reach
        // the renders.
        processor.getStateInformation(settings.state);
        settings.blockSize = options.blockSize;
        // A given tail wins, even one of 0; otherwise the processor is asked with all settings in
        // place.
        settings.tailSeconds = options.tailSeconds.value_or(processor.getTailLengthSeconds());
        settings.latencyCompensation = options.latencyCompensation;
        settings.monoOutput = options.monoOutput;
        settings.bits = options.bits;
        settings.runBlock = environment.runBlock;
        return kExitSuccess;
    }

    /** Loads --preset over the state; its cabinet files then stand for the state's. */
    int loadPreset(CleanAmpProcessor& processor, juce::String& irPathA, juce::String& irPathB)
    {
        auto& presets = processor.getPresets();
        const auto entry = findPreset(presets, options.presetName);
        if (!entry.has_value())
            return fail(kExitUsageError,
                        "no preset named '" + options.presetName + "' (--list-presets lists them)");

        // A user preset is read here for its cabinet paths, because load() below returns only a
        // problem text. They take the place of the state's, so a warning about a missing file
        // names the preset as its source.
        if (entry->kind == amp_ui::SavedState::PresetTag::Kind::user)
        {
            juce::String problem;
            const auto sound = presets.readUserPreset(entry->name, problem);
            if (!sound.has_value())
                return fail(kExitFileError,
                            presets.getUserFolder().fileFor(entry->name).getFullPathName().toStdString()
                                + ": " + problem.toStdString());
            irPathA = sound->paths.slotA;
            irPathB = sound->paths.slotB;
            cabinetSource = "preset";
            presetFile = presets.getUserFolder().fileFor(entry->name);
        }
        else
        {
            // Clearing the state's paths keeps buildSettings() from warning about files that the
            // factory preset has displaced.
            irPathA.clear();
            irPathB.clear();
        }

        if (const auto problem = presets.load(*entry); problem.isNotEmpty())
            return fail(kExitFileError, problem.toStdString());
        return kExitSuccess;
    }

    int render(const RenderSettings& settings)
    {
        // Built again from the same options, because the plan in findClash() was local to it.
        const auto plan = BatchPlan::make(options, environment.workingFolder);
        if (!plan.error.empty())
            return fail(kExitUsageError, plan.error);

        // Every input is checked before the first is rendered.
        juce::int64 totalSamples = 0;
        for (const auto& task : plan.tasks)
        {
            const auto input = AudioFileInput::open(task.input);
            if (input.reader == nullptr)
                return fail(kExitFileError, input.error);
            // The tail is added per file at that file's own rate, since the same seconds are more
            // samples at 96000 Hz than at 48000. The sum is the full length of the progress bar.
            totalSamples += input.reader->lengthInSamples
                + tailSamples(settings.tailSeconds, input.reader->sampleRate);
        }

        if (!options.outputDir.empty())
        {
            // Made only after the inputs have passed, so an unreadable input leaves no new folder
            // behind. createDirectory() also succeeds for a folder that is already there.
            const auto folder = resolve(options.outputDir);
            if (folder.existsAsFile())
                return fail(kExitFileError, pathOf(folder) + ": is a file, not a folder");
            if (const auto created = folder.createDirectory(); created.failed())
                return fail(kExitFileError,
                            pathOf(folder) + ": cannot be created (" + created.getErrorMessage().toStdString()
                                + ")");
        }

        const auto numTasks = plan.tasks.size();
        // hardware_concurrency() may return 0 when the number is not known, hence the floor of 1.
        const auto cores = static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()));
        // No more workers than files: 8 jobs asked for with 3 files gives 3. std::clamp needs
        // numTasks to be at least 1 here.
        const auto jobs
            = std::clamp<size_t>(options.jobs > 0 ? static_cast<size_t>(options.jobs) : cores, 1, numTasks);

        ProgressBar progress(environment.err, environment.errIsTerminal && !options.quiet, totalSamples,
                             static_cast<int>(numTasks));
        // Sized before the threads start, so the vector does not move and each worker writes to
        // elements of its own without a lock.
        std::vector<RenderReport> reports(numTasks);
        std::atomic<size_t> next { 0 };
        // The atomic next++ gives each index to exactly one worker. With 3 files and 2 workers, 0
        // and 1 go first and whichever worker is done sooner takes 2.
        const auto work = [&]
        {
            for (size_t i = next++; i < numTasks; i = next++)
                reports[i] = renderFile(settings, plan.tasks[i], progress);
        };

        // A single job runs on the calling thread; otherwise that thread starts the workers and
        // waits. The joins must come before the reports are read and before the locals captured by
        // reference go away.
        if (jobs == 1)
            work();
        else
        {
            std::vector<std::thread> threads;
            for (size_t j = 0; j < jobs; ++j)
                threads.emplace_back(work);
            for (auto& thread : threads)
                thread.join();
        }
        progress.finish();

        int code = kExitSuccess;
        // Goes in plan order, so the messages do not depend on which thread finished first. A
        // failed file does not stop the others: each gets its own line, and one is enough to make
        // the code kExitFileError. Clipping leaves the code alone.
        for (size_t i = 0; i < numTasks; ++i)
        {
            const auto& report = reports[i];
            if (!report.ok)
                code = fail(kExitFileError, report.error);
            else if (report.clippedSamples > 0)
                warn(pathOf(plan.tasks[i].output) + ": " + std::to_string(report.clippedSamples)
                     + " samples were beyond full scale and were clipped; lower output_level or use --bits "
                       "32f");
        }
        return code;
    }

    const RenderOptions& options;
    RunEnvironment& environment;
    std::string cabinetSource = "state"; // where the cabinet files of the settings came from
    juce::File presetFile; // a user preset's, when one was loaded
};
} // namespace

int runRenderer(const RenderOptions& options, RunEnvironment& environment)
{
    return Run(options, environment).execute();
}

int runCommandLine(const std::vector<std::string>& arguments, RunEnvironment& environment)
{
    const auto parsed = parseCommandLine(arguments);
    // Covers both help and bad arguments: an error text goes to err, otherwise the help goes to
    // out, and the exit code is the parser's.
    if (!parsed.shouldRun)
    {
        if (!parsed.error.empty())
            environment.err << kErrorPrefix << parsed.error << '\n';
        else
            environment.out << parsed.helpText;
        return parsed.exitCode;
    }
    return runRenderer(parsed.options, environment);
}
} // namespace amp_render
