// Installing as a user or a distribution does: ./scripts/install (cmake --install) into a
// prefix of the test's own, the installed programs and plug-ins used from there, then
// ./scripts/uninstall; and the Debian package built, installed with dpkg and removed.

#include "tests/standalone/Processes.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using vandrel::test::runAndRead;
using vandrel::test::waitUntil;

const std::string kSource = VANDREL_SOURCE_DIR;
const std::string kTree = VANDREL_BUILD_DIR;
constexpr const char* kPluginUri = "urn:brindle:vandrel-clean";

/** Runs a shell command line, both output streams read; the exit status into *status. */
std::string run(const std::string& commandLine, int* status = nullptr)
{
    // The redirect sits at the end, so in a pipeline it covers the last command's errors, and the
    // shell's exit status is that last command's too.
    return runAndRead(juce::String(commandLine + " 2>&1"), status).toStdString();
}

// Wraps a path for the shell, so that the spaces in names such as "Vandrel Clean.lv2" don't split
// it. Quotes inside the text are not escaped, so it must hold no single quote of its own.
std::string quoted(const std::string& text)
{
    return juce::String(text).quoted('\'').toStdString();
}

/** Every file and folder under the root, relative to it. */
std::set<std::string> treeOf(const fs::path& root)
{
    // Folders get a trailing slash, so an empty folder that vanishes, or a file that takes a
    // folder's place, shows up when two sets are compared. File contents are not compared. A
    // missing root gives an empty set.
    std::set<std::string> entries;
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            entries.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return entries;
}

/** Width and height from a PNG's header; zeros for anything else. */
std::pair<int, int> pngSize(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then width at 16 and height at 20.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    // A file shorter than 24 bytes fails the read. The letters "PNG" start at the second byte of
    // the signature, hence the + 1.
    if (!in || std::string(reinterpret_cast<char*>(header) + 1, 3) != "PNG")
        return { 0, 0 };
    // PNG stores numbers with the high byte first: 00 00 01 00 reads as 1 << 8, which is 256.
    const auto big = [&](int at)
    { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return { big(16), big(20) };
}

// Returns the value of the first line that starts with the key and "=", so "Icon" does not match
// "Icon[de]=". A key that isn't there gives an empty string.
std::string desktopValue(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

/** Where the files go under a prefix, for a system-wide install (any prefix but ~/.local). */
const std::vector<std::string>& installedFiles()
{
    static const std::vector<std::string> files {
        "bin/vandrel-clean",
        "bin/vandrel-render",
        "lib/lv2/Vandrel Clean.lv2/manifest.ttl",
        "lib/lv2/Vandrel Clean.lv2/dsp.ttl",
        "lib/lv2/Vandrel Clean.lv2/ui.ttl",
        "lib/lv2/Vandrel Clean.lv2/libVandrel Clean.so",
        "lib/vst3/Vandrel Clean.vst3/Contents/x86_64-linux/Vandrel Clean.so",
        "share/applications/vandrel-clean.desktop",
        "share/icons/hicolor/scalable/apps/vandrel-clean.svg",
        "share/icons/hicolor/48x48/apps/vandrel-clean.png",
        "share/icons/hicolor/128x128/apps/vandrel-clean.png",
        "share/icons/hicolor/256x256/apps/vandrel-clean.png",
        "share/man/man1/vandrel-clean.1.gz",
        "share/man/man1/vandrel-render.1.gz",
        "share/doc/vandrel-clean/copyright",
        "share/doc/vandrel-clean/changelog.gz",
    };
    return files;
}

/** A short mono guitar-like tone, 24-bit at 48 kHz. */
bool writeTone(const fs::path& file)
{
    // 4800 samples at 48 kHz are a tenth of a second; the render test expects the same count back.
    juce::AudioBuffer<float> tone(1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample(
            0, i, 0.3f * std::sin(2.0f * juce::MathConstants<float>::pi * 1997.0f * float(i) / 48000.0f));

    auto stream = juce::File(file.string()).createOutputStream();
    if (stream == nullptr)
        return false;
    // The writer takes over the stream. Its destructor finishes the WAV header and closes the file
    // when the function returns, so the caller can use the file straight away.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.release(), 48000.0, 1, 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
}

// Works in a temporary root with the prefix one level below it, which leaves room beside the
// prefix for audio files, a home folder or a file that uninstall must not touch.
class Install : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; create_directories below makes the folder.
        root = fs::path(juce::File::createTempFile("vandrel-install").getFullPathName().toStdString());
        prefix = root / "prefix";
        // What a prefix already holds stays: a folder that is empty and another program's entry.
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/applications");
        std::ofstream(prefix / "share/applications/other.desktop") << "[Desktop Entry]\n";
    }

    void TearDown() override { fs::remove_all(root); }

    /** ./scripts/install or ./scripts/uninstall with the arguments; the output, status into *status. */
    std::string script(const std::string& name, const std::string& arguments, int* status,
                       const std::string& environment = {}) const
    {
        // The environment goes in front of the command as shell assignments, such as HOME='...',
        // so it holds for this one run and leaves the test process alone.
        return run(environment + " " + quoted(kSource + "/scripts/" + name) + " " + arguments, status);
    }

    // Installs from the build tree, which must already be built. A failure is recorded with EXPECT
    // because ASSERT can't be used in a function that returns a value; the calling test therefore
    // carries on.
    std::string install(const fs::path& into, const std::string& environment = {}) const
    {
        int status = -1;
        const auto output
            = script("install", "--prefix " + quoted(into.string()) + " --from " + quoted(kTree), &status,
                     environment);
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    // Takes no build tree: the script works from the manifest that lies under the prefix. The
    // environment must be the one given to install, or HOME would point elsewhere.
    void uninstall(const fs::path& from, const std::string& environment = {}) const
    {
        int status = -1;
        const auto output = script("uninstall", "--prefix " + quoted(from.string()), &status, environment);
        EXPECT_EQ(status, 0) << output;
    }

    fs::path root;
    fs::path prefix;
};

TEST_F(Install, PutsEveryFileWhereListedAndUninstallLeavesThePrefixAsItWas)
{
    // Taken after SetUp, so it holds the empty bin folder and other.desktop; uninstall must leave
    // both.
    const auto before = treeOf(prefix);
    install(prefix);

    for (const auto& file : installedFiles())
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file << " is missing";
    for (const auto* program : { "bin/vandrel-clean", "bin/vandrel-render" })
        EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program << " cannot be run";

    // Each icon is drawn at the size of its folder.
    for (const int size : { 48, 128, 256 })
    {
        const auto png = prefix
            / ("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
               + "/apps/vandrel-clean.png");
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
    }

    // Installed programs are stripped of their symbols, as a distribution ships them.
    EXPECT_EQ(run("readelf -S " + quoted((prefix / "bin/vandrel-clean").string()) + " | grep -c symtab"),
              "0\n");

    uninstall(prefix);
    EXPECT_EQ(treeOf(prefix), before);
}

TEST_F(Install, TheInstalledProgramsPlugInsAndMenuEntryWork)
{
    // The lv2ls run below gets an LV2_PATH with just this prefix, so a copy installed elsewhere on
    // the machine can't satisfy the check.
    install(prefix);

    // Hosts find the amp where the install put it.
    EXPECT_NE(run("LV2_PATH=" + quoted((prefix / "lib/lv2").string()) + " lv2ls").find(kPluginUri),
              std::string::npos);

    // The installed renderer renders: a mono DI comes back as a stereo amp track of its length.
    const auto di = root / "di.wav";
    const auto amp = root / "amp.wav";
    ASSERT_TRUE(writeTone(di));
    int status = -1;
    // --tail 0 matters for the length check below, which expects exactly the 4800 samples that
    // went in.
    const auto output = run(quoted((prefix / "bin/vandrel-render").string()) + " --quiet --tail 0 "
                                + quoted(di.string()) + " -o " + quoted(amp.string()),
                            &status);
    ASSERT_EQ(status, 0) << output;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(amp.string())));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->lengthInSamples, 4800);
    // Reads the peak of the first channel alone. The 0.01 limit is far below the input's 0.3, so
    // it tells sound from silence without fixing the amp's gain.
    juce::Range<float> level;
    reader->readMaxLevels(0, reader->lengthInSamples, &level, 1);
    EXPECT_GT(level.getEnd(), 0.01f) << "silent";

    // The menu entry is valid and names the installed program and icon.
    const auto desktop = prefix / "share/applications/vandrel-clean.desktop";
    // The validator prints nothing for a clean entry, so an empty output rules out warnings as
    // well as errors.
    EXPECT_EQ(run("desktop-file-validate " + quoted(desktop.string()), &status), "");
    EXPECT_EQ(status, 0);
    // Exec has to be the bare program name: arguments after it would make this path miss the file,
    // and a missing key would leave the bin folder, which is no regular file.
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / desktopValue(desktop, "Exec")));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps"
                                    / (desktopValue(desktop, "Icon") + ".svg")));
    EXPECT_EQ(desktopValue(desktop, "Categories"), "AudioVideo;Audio;Music;");

    // The renderer's man page comes from its --help, options and all.
    EXPECT_NE(
        run("man -l " + quoted((prefix / "share/man/man1/vandrel-render.1.gz").string()) + " | tr -s ' '")
            .find("--no-latency-comp"),
        std::string::npos);

    uninstall(prefix);
}

TEST_F(Install, AUsersInstallPutsThePlugInsWhereHostsLookForTheUsersOwn)
{
    const auto home = root / "home";
    fs::create_directories(home / ".lv2/another-plugin.lv2");
    // .lv2 exists beforehand with another plug-in's folder, while .vst3 and .local don't.
    // Uninstall must therefore keep the first and remove the other two.
    const auto before = treeOf(home);
    const auto asUser = "HOME=" + quoted(home.string());

    install(home / ".local", asUser);
    EXPECT_TRUE(fs::is_regular_file(home / ".local/bin/vandrel-clean"));
    EXPECT_TRUE(fs::is_regular_file(home / ".local/share/applications/vandrel-clean.desktop"));
    EXPECT_TRUE(fs::is_regular_file(home / ".lv2/Vandrel Clean.lv2/dsp.ttl"));
    EXPECT_TRUE(
        fs::is_regular_file(home / ".vst3/Vandrel Clean.vst3/Contents/x86_64-linux/Vandrel Clean.so"));
    // The plug-ins go to the home folder's own places instead of under the prefix, not to both.
    EXPECT_FALSE(fs::exists(home / ".local/lib/lv2"));

    uninstall(home / ".local", asUser);
    EXPECT_EQ(treeOf(home), before);
}

TEST_F(Install, UninstallRemovesNothingOutsideThePrefixWhateverTheManifestSays)
{
    // The hand-written manifest names this file twice: by its plain path, and as
    // prefix/bin/../../precious.txt, which begins with the prefix as text yet resolves to the same
    // file in root.
    const auto outside = root / "precious.txt";
    std::ofstream(outside) << "keep me\n";
    const auto inside = prefix / "bin/vandrel-clean";
    std::ofstream(inside) << "installed\n";
    fs::create_directories(prefix / "share/vandrel-clean");
    std::ofstream(prefix / "share/vandrel-clean/install-manifest.txt")
        << "file " << outside.string() << "\n"
        << "file " << (prefix / "bin/../../precious.txt").string() << "\n"
        << "file " << inside.string() << "\n"
        << "dir " << root.string() << "\n";

    int status = -1;
    // Calls the script directly, since the uninstall helper expects a status of 0.
    const auto output = script("uninstall", "--prefix " + quoted(prefix.string()), &status);
    EXPECT_NE(status, 0) << "refusing an entry is reported";
    EXPECT_NE(output.find("not removing " + outside.string()), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(outside));
    // The valid entry comes after the two refused ones, so its removal shows that a refusal
    // doesn't stop the rest.
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::is_directory(root));
}

//==============================================================================
/** Holds the machine's lock for installing the package: one test run at a time may have it
    installed, across checkouts. */
class PackageInstallLock
{
public:
    PackageInstallLock()
    {
        // O_CLOEXEC keeps the descriptor out of the programs the test starts; a child that
        // inherited it could hold the lock after this process closed its own. The file stays in
        // /tmp, since the lock is on the open file and not on its existence.
        fd = open("/tmp/vandrel-deb-install.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // The non-blocking flock is retried until the time runs out, so a stuck run elsewhere ends
        // in a failed isHeld() and not in a hang. If open failed, flock is not tried.
        held = fd >= 0 && waitUntil([this] { return flock(fd, LOCK_EX | LOCK_NB) == 0; }, 240000);
    }
    ~PackageInstallLock()
    {
        // Closing the descriptor releases the lock; the system does the same if the process dies.
        if (fd >= 0)
            close(fd);
    }
    bool isHeld() const noexcept { return held; }

private:
    int fd = -1;
    bool held = false;
};

bool packageInstalled()
{
    // The single quotes keep the shell from expanding ${Status}. A package removed with its
    // configuration left reads "deinstall ok config-files", and an unknown one gives an error;
    // neither matches.
    return run("dpkg-query -W -f='${Status}' vandrel-clean").find("install ok installed")
        != std::string::npos;
}

/** dpkg, waiting while another dpkg or apt holds the package database's lock. */
std::string dpkg(const std::string& arguments, int* status)
{
    // Tries again while dpkg fails with "lock" in its output; another failure returns at once.
    // When the time runs out, the last attempt's output and status stand. The status pointer must
    // not be null, as it is read here.
    std::string output;
    waitUntil(
        [&]
        {
            output = run("dpkg " + arguments, status);
            return *status == 0 || output.find("lock") == std::string::npos;
        },
        180000);
    return output;
}

// Changes the real system, so it skips unless it runs as root on a machine without the package,
// and holds the machine-wide lock while the package is installed.
class DebianPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "installing a package needs root (CI runs as root)";
        if (packageInstalled())
            GTEST_SKIP() << "vandrel-clean is installed on this machine; the test would replace it";
        lock = std::make_unique<PackageInstallLock>();
        ASSERT_TRUE(lock->isHeld());
        ASSERT_TRUE(out.createDirectory());
    }

    void TearDown() override
    {
        // Runs after a skip or a failed assertion too. The flag keeps it from removing a package
        // this test didn't install; the query avoids a second removal when the test got that far
        // itself.
        if (installedHere && packageInstalled())
        {
            int status = -1;
            dpkg("-r vandrel-clean", &status);
        }
        out.deleteRecursively();
    }

    juce::File out { juce::File::createTempFile("vandrel-deb") };
    // Released when the fixture is destroyed, which is after TearDown, so the fallback removal
    // still happens under the lock.
    std::unique_ptr<PackageInstallLock> lock;
    bool installedHere = false;
};

TEST_F(DebianPackage, BuildsInstallsWithDpkgAndRemovesCleanly)
{
    int status = -1;
    auto output = run(quoted(kSource + "/scripts/package") + " --from " + quoted(kTree) + " --out "
                          + quoted(out.getFullPathName().toStdString()),
                      &status);
    ASSERT_EQ(status, 0) << output; // lintian found no error
    // The printed name ends in a newline, which would break the file name: "amd64\n" must become
    // "amd64" to give a name ending in _amd64.deb.
    const auto arch = juce::String(run("dpkg --print-architecture")).trim().toStdString();
    const auto deb = out.getChildFile("vandrel-clean_" VANDREL_VERSION "_" + juce::String(arch) + ".deb");
    ASSERT_TRUE(deb.existsAsFile()) << output;
    const auto debPath = quoted(deb.getFullPathName().toStdString());

    // The libraries it links are found by dpkg-shlibdeps; those JUCE opens at run time are named.
    const auto depends = run("dpkg-deb -f " + debPath + " Depends");
    // Matches parts of names, so version conditions and suffixed names such as libasound2t64 pass
    // as well.
    for (const auto* library : { "libc6", "libasound2", "libfreetype6", "libx11-6" })
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from " << depends;

    // Set before dpkg runs, so that TearDown cleans up even if a check fails right after the
    // install.
    installedHere = true;
    output = dpkg("-i " + debPath, &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(run("LV2_PATH=/usr/lib/lv2 lv2ls").find(kPluginUri), std::string::npos);
    EXPECT_NE(run("/usr/bin/vandrel-render --help", &status).find("Usage: vandrel-render"),
              std::string::npos);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_regular_file("/usr/share/applications/vandrel-clean.desktop"));
    EXPECT_TRUE(
        fs::is_regular_file("/usr/lib/vst3/Vandrel Clean.vst3/Contents/x86_64-linux/Vandrel Clean.so"));

    output = dpkg("-r vandrel-clean", &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_FALSE(packageInstalled());
    // These are the package's own paths; shared folders such as /usr/share/applications may
    // rightly remain.
    for (const auto* path :
         { "/usr/bin/vandrel-clean", "/usr/bin/vandrel-render", "/usr/lib/lv2/Vandrel Clean.lv2",
           "/usr/lib/vst3/Vandrel Clean.vst3", "/usr/share/doc/vandrel-clean" })
        EXPECT_FALSE(fs::exists(path)) << path << " is left after dpkg -r";
}
} // namespace
