#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>

namespace amp_render
{
/** A one-line progress bar over all files of a run, redrawn in place at most ten times a
    second. Every method may be called from any render thread; a disabled bar does nothing. */
class ProgressBar
{
public:
    ProgressBar(std::ostream& stream, bool enabled, std::int64_t totalSamples, int totalFiles);

    void advance(std::int64_t samples);
    void fileDone();

    /** Draws the final state and ends the line. */
    void finish();

    /** The line as drawn for the given state, without the leading carriage return. */
    static std::string format(std::int64_t doneSamples, std::int64_t totalSamples, int doneFiles,
                              int totalFiles);

private:
    void draw(bool force);

    std::ostream& out;
    const bool enabled;
    const std::int64_t total;
    const int files;
    std::atomic<std::int64_t> done { 0 };
    std::atomic<int> filesDone { 0 };
    std::mutex drawing;
    std::chrono::steady_clock::time_point lastDraw {};
    bool finished = false;
};
} // namespace amp_render
