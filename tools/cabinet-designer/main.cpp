// Designs the three stock cabinet impulse responses and writes them as WAV files.
//
//   vandrel_cabinet_designer <output folder>
//
// The result depends only on the targets below, so rerunning it rewrites the same bytes.

#include "CabinetDesign.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
using cabinet_designer::CabinetTarget;

// The values are matched to CabinetTarget's members by position, and the twelve levels to kTableHz
// by index, so reordering either means reordering these rows.
const CabinetTarget kTargets[] = {
    { "open_1x12_ceramic.wav",
      { -12.9, 2.5, -0.4, 1.2, -3.7, 4.1, 3.2, 3.8, -4.5, -10.9, -19.9, -42.9 },
      0.65,
      8,
      0.319,
      154,
      24.0,
      0x5eed0001 },
    { "open_1x12_alnico.wav",
      { -16.4, -0.9, -0.2, -1.0, 0.4, 5.1, 4.7, 3.0, -7.7, -14.4, -23.6, -46.8 },
      0.65,
      8,
      0.300,
      137,
      24.0,
      0x5eed0002 },
    { "closed_4x12_heavy.wav",
      { -8.4, 6.4, -2.8, 0.6, -2.2, 5.0, 4.2, 2.8, -5.1, -17.2, -30.9, -65.6 },
      0.65,
      10,
      0.287,
      303,
      18.0,
      0x5eed0003 },
};

// A failed open leaves the stream in a failed state, which turns the write into a no-op and the
// result into false; the caller needs a single test.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

// Exits with 2 for wrong usage, 1 when a file cannot be written and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    // This overload reports through error instead of throwing; a folder that could not be made
    // shows up as a failed write below.
    std::filesystem::create_directories(folder, error);

    // The cabinets are independent: design them side by side.
    constexpr size_t kNumCabinets = std::size(kTargets);
    // Sized before the threads start, so each one fills its own slot and no lock is needed.
    std::array<cabinet_designer::CabinetDesign, kNumCabinets> designs;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < kNumCabinets; ++i)
        workers.emplace_back([&designs, i] { designs[i] = cabinet_designer::designCabinet(kTargets[i]); });
    // The designs may be read only after every worker has finished.
    for (auto& worker : workers)
        worker.join();

    // Reporting after the joins keeps the log in table order, whichever design finished first.
    for (size_t c = 0; c < kNumCabinets; ++c)
    {
        const auto& target = kTargets[c];
        const auto& design = designs[c];
        const auto& r = design.report;

        std::printf("%s: rss %.5f, peak %.5f at %d, 99%% energy in %d, tail %.6f, sum %lld, worst %.3f dB\n",
                    target.fileName.c_str(), r.rootSumSquare, r.peakValue, r.peakIndex, r.energySpan,
                    r.tailPeak, static_cast<long long>(r.sum), r.worstTableErrorDb);
        std::printf("  %s\n", design.tuning.c_str());
        for (size_t i = 0; i < cabinet_designer::kNumTablePoints; ++i)
            std::printf("  %6.0f Hz %7.3f dB (target %6.1f)\n", cabinet_designer::kTableHz[i],
                        r.magnitudeDb[i], target.magnitudeDb[i]);

        // The first failure ends the run; files written before it stay.
        if (!writeFile(folder + "/" + target.fileName, cabinet_designer::encodeWav(design.samples)))
        {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), target.fileName.c_str());
            return 1;
        }
    }
    return 0;
}
