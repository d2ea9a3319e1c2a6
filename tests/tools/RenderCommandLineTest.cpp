/*
 * Checks how the words of a command line become render options or an error, without rendering
 * anything. Each test hands an argument list to parseCommandLine and reads the result: shouldRun
 * tells whether there are options to act on, and otherwise the exit code, with an error or the
 * help text, tells why the program stops. Two tables hold the accepted and the refused forms, and
 * a last test covers help, which stops the program yet counts as success. The tests create none of
 * the files they name, so parsing has to succeed without them.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using amp_render::OutputBits;
using amp_render::ParsedCommandLine;
using amp_render::RenderOptions;
using Arguments = std::vector<std::string>;

// One command line that must parse, with its own check, since each row looks at just the options
// it is about.
struct AcceptedCase
{
    const char* what;
    Arguments arguments;
    std::function<void(const RenderOptions&)> check;
};

// The first row fixes the defaults; the later rows check what their own arguments set and leave
// the rest unchecked.
TEST(RenderCommandLine, AcceptsEachFormOfTheCommand)
{
    const std::vector<AcceptedCase> cases {
        { "one file with defaults",
          { "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o)
          {
              EXPECT_EQ(o.inputs, Arguments { "in.wav" });
              EXPECT_EQ(o.outputFile, "out.wav");
              EXPECT_EQ(o.blockSize, 256);
              // No value means the option was not given, which differs from a tail of zero
              // seconds: the row with --tail 0 expects a value that is present and equal to 0.0.
              EXPECT_FALSE(o.tailSeconds.has_value());
              EXPECT_TRUE(o.latencyCompensation);
              EXPECT_EQ(o.bits, OutputBits::sameAsInput);
              EXPECT_FALSE(o.monoOutput);
              EXPECT_EQ(o.jobs, 0);
              EXPECT_FALSE(o.irLevelMatched.has_value());
          } },
        { "--set between the files takes one value each time, in order",
          { "--set", "clean_volume=6", "in.wav", "--set", "os_mode=Linear Phase", "-o", "out.wav" },
          [](const RenderOptions& o)
          {
              // The word after each --set belongs to that option and must not turn up among the
              // inputs.
              EXPECT_EQ(o.inputs, Arguments { "in.wav" });
              EXPECT_EQ(o.settings, (Arguments { "clean_volume=6", "os_mode=Linear Phase" }));
          } },
        { "a batch into a folder",
          { "a.wav", "b.wav", "c.wav", "-d", "renders", "--jobs", "3" },
          [](const RenderOptions& o)
          {
              EXPECT_EQ(o.inputs.size(), 3u);
              EXPECT_EQ(o.outputDir, "renders");
              EXPECT_EQ(o.jobs, 3);
          } },
        { "every rendering option",
          { "--block", "64", "--tail", "0", "--bits", "16", "--mono", "--no-latency-comp", "-q", "--ir-a",
            "a.wav", "--ir-b", "b.wav", "--state", "s.state", "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o)
          {
              EXPECT_EQ(o.blockSize, 64);
              EXPECT_EQ(o.tailSeconds, 0.0);
              EXPECT_EQ(o.bits, OutputBits::int16);
              EXPECT_TRUE(o.monoOutput);
              EXPECT_FALSE(o.latencyCompensation);
              EXPECT_TRUE(o.quiet);
              EXPECT_EQ(o.irAFile, "a.wav");
              EXPECT_EQ(o.irBFile, "b.wav");
              EXPECT_EQ(o.stateFile, "s.state");
          } },
        { "cabinet files as recorded, or matched",
          { "--ir-level", "recorded", "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o) { EXPECT_EQ(o.irLevelMatched, false); } },
        { "cabinet files matched",
          { "--ir-level", "matched", "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o) { EXPECT_EQ(o.irLevelMatched, true); } },
        { "24-bit and float outputs",
          { "--bits", "32f", "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o) { EXPECT_EQ(o.bits, OutputBits::float32); } },
        { "the parameter list needs no files",
          { "--list-params" },
          [](const RenderOptions& o) { EXPECT_TRUE(o.listParameters); } },
        { "nor does the preset list",
          { "--list-presets" },
          [](const RenderOptions& o) { EXPECT_TRUE(o.listPresets); } },
        { "a preset by name",
          { "--preset", "Surf Spring", "in.wav", "-o", "out.wav" },
          [](const RenderOptions& o) { EXPECT_EQ(o.presetName, "Surf Spring"); } },
        { "a state can be saved without rendering",
          { "--set", "clean_bass=7", "--save-state", "tone.state" },
          [](const RenderOptions& o) { EXPECT_EQ(o.saveStateFile, "tone.state"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto parsed = amp_render::parseCommandLine(c.arguments);
        // Ends the whole test at the first row that does not parse, with the parser's own message,
        // because the options of such a row would mean nothing to its check.
        ASSERT_TRUE(parsed.shouldRun) << parsed.error;
        EXPECT_EQ(parsed.exitCode, amp_render::kExitSuccess);
        c.check(parsed.options);
    }
}

TEST(RenderCommandLine, RefusesWhatCannotBeRunWithOneLineAndTheUsageExitCode)
{
    // Each row pairs arguments with a fragment of the error, so a refusal for some other reason
    // fails too. The tail rows need more than a range check: nan compares false with every number,
    // so a test for "below zero" alone would let it through.
    const std::vector<std::pair<Arguments, const char*>> cases {
        { {}, "no input files" },
        { { "-o", "out.wav" }, "no input files" },
        { { "in.wav" }, "no output" },
        { { "a.wav", "b.wav", "-o", "out.wav" }, "-o takes exactly one input" },
        { { "in.wav", "-o", "out.wav", "-d", "renders" }, "excludes" },
        { { "--block", "8", "in.wav", "-o", "out.wav" }, "--block" },
        { { "--block", "many", "in.wav", "-o", "out.wav" }, "--block" },
        { { "--tail", "-1", "in.wav", "-o", "out.wav" }, "--tail" },
        { { "--tail", "nan", "in.wav", "-o", "out.wav" }, "--tail" },
        { { "--tail", "inf", "in.wav", "-o", "out.wav" }, "--tail" },
        { { "--bits", "20", "in.wav", "-o", "out.wav" }, "--bits" },
        { { "--jobs", "0", "in.wav", "-o", "out.wav" }, "--jobs" },
        { { "--ir-level", "loud", "in.wav", "-o", "out.wav" }, "--ir-level" },
        { { "--frobnicate", "in.wav", "-o", "out.wav" }, "--frobnicate" },
        { { "in.wav", "-o" }, "-o" },
    };

    for (const auto& [arguments, expected] : cases)
    {
        const auto parsed = amp_render::parseCommandLine(arguments);
        SCOPED_TRACE(parsed.error);
        EXPECT_FALSE(parsed.shouldRun);
        EXPECT_EQ(parsed.exitCode, amp_render::kExitUsageError);
        EXPECT_NE(parsed.error.find(expected), std::string::npos);
        // The message must be a single line and bring no line ending of its own.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

TEST(RenderCommandLine, HelpGoesToStdoutWithSuccess)
{
    const auto parsed = amp_render::parseCommandLine({ "--help" });
    // Help is not a run, so shouldRun is false as for an error; the exit code and the empty error
    // tell the two apart.
    EXPECT_FALSE(parsed.shouldRun);
    EXPECT_EQ(parsed.exitCode, amp_render::kExitSuccess);
    EXPECT_TRUE(parsed.error.empty());
    for (const auto* option :
         { "--set", "--state", "--preset", "--list-presets", "--save-state", "--ir-a", "--list-params",
           "--block", "--tail", "--jobs", "--bits", "--mono", "--no-latency-comp", "--quiet" })
        EXPECT_NE(parsed.helpText.find(option), std::string::npos) << option;
}
} // namespace
