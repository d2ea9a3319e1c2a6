#pragma once

#include <complex>
#include <functional>
#include <vector>

// Numerical helpers of the cabinet designer: all in double precision, deterministic, and
// free of any library beyond the standard one.
namespace cabinet_designer
{
using Complex = std::complex<double>;

/** In-place radix-2 FFT; the size must be a power of two. inverse = true scales by 1/N. */
void fft(std::vector<Complex>& data, bool inverse);

/** Linear convolution of two finite signals (length a + b - 1), through the FFT. */
std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b);

/** The minimum-phase impulse response (length = magnitudes.size()) whose magnitude is the
    given full-circle spectrum (bin k at k / N of the rate; symmetric), by the real cepstrum. */
std::vector<double> minimumPhaseResponse(const std::vector<double>& magnitudes);

/** A clamped cubic spline through (x, y) with given end slopes, extended linearly beyond
    both ends with those slopes. */
class ClampedSpline
{
public:
    ClampedSpline(std::vector<double> xs, std::vector<double> ys, double startSlope, double endSlope);

    double operator()(double x) const;

private:
    std::vector<double> x, y, secondDerivatives;
    double slopeAtStart, slopeAtEnd;
};

/** Runs a second-order all-pass section (pole at radius, angle from hz at rate) over the
    signal in place. */
void applyAllPass(std::vector<double>& signal, double hz, double radius, double rate);

/** |X(hz)| in dB of a finite signal at rate, evaluated exactly at hz. */
double magnitudeDb(const std::vector<double>& signal, double hz, double rate);

/** Smallest count N of leading samples that holds the fraction of the total energy, and a
    continuous version of it (N - 1 plus the fraction of sample N - 1 needed). */
struct EnergySpan
{
    int samples = 0;
    double continuous = 0.0;
};
EnergySpan energySpan(const std::vector<double>& signal, double fraction);

/** Minimises f over n parameters from start with the downhill simplex method; deterministic.
    Returns the best point found after at most maxEvaluations calls. */
std::vector<double> minimiseSimplex(const std::function<double(const std::vector<double>&)>& f,
                                    std::vector<double> start, double initialStep, int maxEvaluations);
} // namespace cabinet_designer
