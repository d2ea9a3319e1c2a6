/*
 * Draws one text line of progress that render threads update together. Threads add to atomic
 * counters without locking, and a mutex guards the drawing, the time of the last redraw and the
 * finished flag. Once the final line is out, later draws do nothing.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <string>

namespace amp_render
{
namespace
{
constexpr int kBarWidth = 32;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
} // namespace

ProgressBar::ProgressBar(std::ostream& stream, bool isEnabled, std::int64_t totalSamples, int totalFiles)
    : out(stream), enabled(isEnabled), total(std::max<std::int64_t>(totalSamples, 1)), files(totalFiles)
{
}

// Needs no object or lock. For 3 of 8 samples the fraction is 0.375, which gives 12 of 32 marks
// and 37%; both round down, so 100% appears only when the total is reached.
std::string ProgressBar::format(std::int64_t doneSamples, std::int64_t totalSamples, int doneFiles,
                                int totalFiles)
{
    const double fraction = std::clamp(static_cast<double>(doneSamples)
                                           / static_cast<double>(std::max<std::int64_t>(totalSamples, 1)),
                                       0.0, 1.0);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const int percent = static_cast<int>(fraction * 100.0);

    std::string line = "[" + std::string(static_cast<size_t>(filled), '#')
        + std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    // Padding the percentage to three characters keeps the line from shrinking as the counts grow,
    // so a redraw covers the previous one.
    line += std::string(percent < 10 ? 2 : percent < 100 ? 1 : 0, ' ') + std::to_string(percent) + "%";
    if (totalFiles > 1)
        line += "  " + std::to_string(doneFiles) + "/" + std::to_string(totalFiles) + " files";
    return line;
}

void ProgressBar::advance(std::int64_t samples)
{
    if (!enabled)
        return;
    done.fetch_add(samples, std::memory_order_relaxed);
    draw(false);
}

void ProgressBar::fileDone()
{
    if (!enabled)
        return;
    filesDone.fetch_add(1, std::memory_order_relaxed);
    // Forced, so that a new file count shows even within the redraw interval.
    draw(true);
}

void ProgressBar::finish()
{
    if (!enabled)
        return;
    const std::lock_guard<std::mutex> lock(drawing);
    if (finished)
        return;
    finished = true;
    out << '\r' << format(done.load(), total, filesDone.load(), files) << '\n' << std::flush;
}

void ProgressBar::draw(bool force)
{
    // An ordinary update gives up when another thread is drawing, so rendering does not wait for
    // the output. Its samples are already counted and appear in the next draw.
    std::unique_lock<std::mutex> lock(drawing, std::defer_lock);
    if (force)
        lock.lock();
    else if (!lock.try_lock())
        return;

    const auto now = std::chrono::steady_clock::now();
    if (finished || (!force && now - lastDraw < kRedrawInterval))
        return;

    lastDraw = now;
    out << '\r' << format(done.load(), total, filesDone.load(), files) << std::flush;
}
} // namespace amp_render
