/*
 * Pushed samples are decimated in chunks into a fixed-length history, and analyse() runs the
 * detector over that whole window on request. prepare() has to come first, since push() ignores
 * its input while the history is empty. The count of samples since the last pitch, raised by
 * push() and zeroed by analyse(), decides how long a reading is held.
 */
#include "dsp/tuner/TunerAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amp_dsp::tuner
{
namespace
{
constexpr double kLowestAnalysisRate = 16000.0;
constexpr std::size_t kPushChunk = 4096;
} // namespace

void TunerAnalyser::prepare(double rateOfInput)
{
    inputRate = rateOfInput > 0.0 && std::isfinite(rateOfInput) ? rateOfInput : 48000.0;
    // Rounding down keeps the decimated rate at 16 kHz or more: 48000 gives factor 3, 44100 gives
    // 2 (22050 Hz). Inputs below 16 kHz would give 0, hence the floor of 1.
    const int factor = std::max(1, static_cast<int>(std::floor(inputRate / kLowestAnalysisRate)));
    decimator.prepare(factor);
    detector.prepare(inputRate / factor);
    history.assign(detector.getRequiredHistory(), 0.0f);
    decimated.assign(kPushChunk / static_cast<std::size_t>(factor) + 1, 0.0f);
    reset();
}

void TunerAnalyser::reset() noexcept
{
    decimator.reset();
    std::fill(history.begin(), history.end(), 0.0f);
    samplesSinceLive = 0;
    lastLive = {};
}

void TunerAnalyser::setReferenceHz(double hz) noexcept
{
    referenceHz = ReferencePitch::clamp(hz);
}

void TunerAnalyser::setHoldSeconds(double seconds) noexcept
{
    holdSeconds = std::isfinite(seconds) ? std::max(0.0, seconds) : kDefaultHoldSeconds;
}

void TunerAnalyser::push(const float* samples, std::size_t count) noexcept
{
    if (history.empty())
        return;

    // Counted before decimation, because analyse() compares it with a hold time scaled by
    // inputRate.
    samplesSinceLive += count;
    while (count > 0)
    {
        const std::size_t chunk = std::min(count, kPushChunk);
        append(decimated.data(), decimator.process(samples, chunk, decimated.data()));
        samples += chunk;
        count -= chunk;
    }
}

void TunerAnalyser::append(const float* samples, std::size_t count) noexcept
{
    const std::size_t size = history.size();
    if (count >= size)
    {
        std::memcpy(history.data(), samples + (count - size), size * sizeof(float));
        return;
    }
    // The ranges overlap whenever count is under half the history, so this needs memmove.
    std::memmove(history.data(), history.data() + count, (size - count) * sizeof(float));
    std::memcpy(history.data() + (size - count), samples, count * sizeof(float));
}

TunerReading TunerAnalyser::analyse() noexcept
{
    const auto estimate
        = history.empty() ? PitchEstimate {} : detector.detect(history.data(), history.size());
    if (estimate.found)
    {
        lastLive.state = TunerReading::State::live;
        lastLive.hz = estimate.hz;
        samplesSinceLive = 0;
    }

    TunerReading reading;
    if (lastLive.state == TunerReading::State::none)
        return reading;

    // At 48 kHz and a 1 s hold, 47999 samples still hold and 48000 end it.
    if (estimate.found)
        reading.state = TunerReading::State::live;
    else if (static_cast<double>(samplesSinceLive) < holdSeconds * inputRate)
        reading.state = TunerReading::State::held;
    else
    {
        // Forgetting the pitch stops a longer hold time set later from reviving it.
        lastLive = {};
        return reading;
    }

    reading.hz = lastLive.hz;
    reading.note = nearestNote(reading.hz, referenceHz);
    return reading;
}
} // namespace amp_dsp::tuner
