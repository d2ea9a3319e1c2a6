/*
 * Runs the command-line renderer's tuner mode in this process and checks its exit code, its
 * printed text and the files it leaves. The fixture writes a take with a known pitch and known
 * pluck and damping times before each test, so the readings can be compared with numbers worked
 * out beforehand. One test follows a good take line by line, with and without another reference
 * pitch; the other feeds in bad files and bad command lines.
 */
#include "RenderTestSupport.h"
#include "testbench/PluckedString.h"

#include <regex>

namespace
{
using vandrel::test::RenderFixture;

constexpr double kRate = 44100.0;
// The line count and the window checks below follow from these times, so they must change
// together: 1.75 s in steps of 0.1 s gives 18 lines.
constexpr double kPluckAt = 0.3, kDampedAt = 1.3, kLength = 1.75;

class RenderTuner : public RenderFixture
{
protected:
    /** A stereo take: hiss, an E2 7 cents flat plucked at 0.3 s and damped at 1.3 s, then
        silence to 1.75 s. */
    void SetUp() override
    {
        vandrel::test::PluckedString pluck;
        // A cent is 1/1200 of an octave, so 7 cents flat multiplies 82.407 Hz by 2^(-7/1200),
        // about 0.99597, which gives the 82.074 Hz expected below.
        pluck.hz = 82.407 * std::exp2(-7.0 / 1200.0);
        const auto samples = pluck.render(kLength, kRate, kPluckAt);
        juce::AudioBuffer<float> take(2, static_cast<int>(samples.size()));
        for (int i = 0; i < take.getNumSamples(); ++i)
        {
            const float x = i < static_cast<int>(kDampedAt * kRate) ? samples[static_cast<size_t>(i)] : 0.0f;
            take.setSample(0, i, x);
            take.setSample(1, i, x);
        }
        vandrel::test::writeWavFile(file("take.wav"), take, kRate, 24);
    }
};

TEST_F(RenderTuner, PrintsOneLinePerTenthOfASecondAndWritesNoAudio)
{
    // Group 2 is the whole reading, either "-" or a note; groups 3 to 6 (name, octave, cents, Hz)
    // are filled only when there is a note.
    const std::regex form(R"((\d+\.\d\d)  (-|([A-G]#?)(\d)  ([+-]\d+\.\d) cents  (\d+\.\d\d) Hz))");
    // A null reference means the option is left out. Raising A4 from 440 to 442 Hz lifts every
    // note by 1200 * log2(442/440), about 7.85 cents, so the same string reads -14.85 instead of
    // -7, while its frequency in Hz stays put.
    for (const auto& [a4, cents] : { std::pair<const char*, double> { nullptr, -7.0 }, { "442", -14.85 } })
    {
        SCOPED_TRACE(a4 != nullptr ? a4 : "440");
        const auto before
            = folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size();
        const auto run = a4 != nullptr ? render({ "--tuner", "--a4", a4, "take.wav" })
                                       : render({ "--tuner", "take.wav" });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        EXPECT_EQ(folder.getFolder().findChildFiles(juce::File::findFilesAndDirectories, true).size(),
                  before);

        const auto lines = vandrel::test::splitLines(run.out);
        ASSERT_EQ(lines.size(), 18u) << run.out; // 1.75 s: seventeen whole windows and a half
        for (size_t k = 0; k < lines.size(); ++k)
        {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[k], match, form)) << "'" << lines[k] << "'";
            char time[16];
            std::snprintf(time, sizeof time, "%.2f", 0.1 * static_cast<double>(k));
            EXPECT_EQ(match[1].str(), time);

            // The printed time is the window's start, but what the window can have heard depends
            // on its end. Windows ending from 0.5 to 1.3 s must name the note; those ending at 0.4
            // and 1.4 s straddle the pluck's onset or the damping and may show either.
            const double windowEnd = 0.1 * static_cast<double>(k + 1);
            if (windowEnd <= kPluckAt || windowEnd > kDampedAt + 0.1)
            {
                // Nothing before the pluck, and no held note once the string is damped.
                EXPECT_EQ(match[2].str(), "-") << lines[k];
            }
            else if (windowEnd >= kPluckAt + 0.15 && windowEnd <= kDampedAt)
            {
                ASSERT_NE(match[2].str(), "-") << lines[k];
                EXPECT_EQ(match[3].str() + match[4].str(), "E2") << lines[k];
                // The cents are printed to one decimal, so rounding alone can take 0.05 of this
                // tolerance.
                EXPECT_NEAR(std::stod(match[5].str()), cents, 0.15) << lines[k];
                EXPECT_NEAR(std::stod(match[6].str()), 82.074, 0.011) << lines[k];
            }
        }
    }
}

TEST_F(RenderTuner, RefusesWhatItCannotReadOrDo)
{
    file("notes.txt").replaceWithText("not audio");
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        // Part of the message only, so the rest of the wording can change freely. In the rows,
        // exit code 1 goes with an input that cannot be read and 2 with a command line that is
        // refused.
        const char* fragment;
    } cases[] = {
        { { "--tuner", "missing.wav" }, 1, "missing.wav: no such file" },
        { { "--tuner", "notes.txt" }, 1, "is not a WAV file" },
        { { "--tuner", "take.wav", "take.wav" }, 2, "--tuner reads exactly one input file" },
        { { "--tuner" }, 2, "--tuner reads exactly one input file" },
        { { "--tuner", "take.wav", "-o", "out.wav" }, 2, "--tuner" },
        { { "--tuner", "take.wav", "-d", "out" }, 2, "--tuner" },
        { { "--tuner", "take.wav", "--save-state", "s.state" }, 2, "--tuner writes no files" },
        { { "--tuner", "--a4", "460", "take.wav" }, 2, "--a4" },
        { { "--tuner", "--a4", "nan", "take.wav" }, 2, "--a4" },
        { { "--a4", "442", "take.wav", "-o", "out.wav" }, 2, "--a4" },
    };

    for (const auto& c : cases)
    {
        std::string commandLine;
        for (const auto& argument : c.arguments)
            commandLine += argument + " ";
        SCOPED_TRACE(commandLine);

        const auto run = render(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const auto lines = run.errLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].rfind("vandrel-render: error: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.fragment), std::string::npos) << lines[0];
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // Checked once after all the cases: a refused command must not have created the outputs it
    // named.
    EXPECT_FALSE(file("out.wav").exists());
    EXPECT_FALSE(file("out").exists());
    EXPECT_FALSE(file("s.state").exists());
}
} // namespace
