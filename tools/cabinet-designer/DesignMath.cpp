/*
 * Numerical groundwork for designing a response: a radix-2 FFT carries both the convolution and
 * the minimum-phase construction, a spline joins knots into a curve, an all-pass section turns
 * phase, and two functions measure level and energy. Nothing is kept between calls except the
 * FFT's twiddle tables, which are per thread, so threads can work side by side without locks. The
 * convolution pads its input to a power of two itself, while the minimum-phase step hands its
 * length straight to the FFT. The simplex search stands apart and sees nothing but the function it
 * is given.
 */
#include "DesignMath.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>

namespace cabinet_designer
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
} // namespace

void fft(std::vector<Complex>& data, bool inverse)
{
    const size_t n = data.size();
    // n & (n - 1) clears the lowest set bit, leaving zero for a power of two: 8 & 7 is 0, but 6 &
    // 5 is 4. Zero would pass that test too, hence its own check.
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument("FFT size must be a power of two");

    // Bit-reversed reordering, which the in-place stages need. j counts like i, but with the carry
    // running from the top bit down: for n = 8 it takes the values 4, 2, 6, 1, 5, 3, 7.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair comes up twice, once from either side; swapping on both visits would undo the
        // reordering.
        if (i < j)
            std::swap(data[i], data[j]);
    }

    // One table of twiddles for the full size, kept between calls; each stage strides
    // through it.
    static thread_local std::map<size_t, std::vector<Complex>> twiddleTables;
    auto& twiddles = twiddleTables[n];
    if (twiddles.empty())
    {
        twiddles.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k)
        {
            const double angle = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
            twiddles[k] = Complex(std::cos(angle), std::sin(angle));
        }
    }

    // Each stage joins pairs of half-length transforms. With n = 8 and length = 4 the stride is 2,
    // so k = 0 and 1 read twiddles 0 and 2, the angles 0 and -90 degrees.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const size_t half = length / 2;
        const size_t stride = n / length;
        for (size_t start = 0; start < n; start += length)
            for (size_t k = 0; k < half; ++k)
            {
                // Written out: std::complex's operator* checks for infinities on every call.
                const Complex w = twiddles[k * stride];
                // The inverse needs the conjugate twiddles, so flipping the sign here lets both
                // directions share one table.
                const double wi = inverse ? -w.imag() : w.imag();
                const Complex b = data[start + k + half];
                const Complex v(b.real() * w.real() - b.imag() * wi, b.real() * wi + b.imag() * w.real());
                const Complex u = data[start + k];
                data[start + k] = u + v;
                data[start + k + half] = u - v;
            }
    }

    if (inverse)
        for (auto& value : data)
            value /= static_cast<double>(n);
}

std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || b.empty())
        return {};

    // The product of two spectra is a circular convolution, so n must cover the full linear length
    // or the end would wrap onto the start. Lengths 3 and 4 give 6 samples and a transform of 8.
    const size_t length = a.size() + b.size() - 1;
    size_t n = 1;
    while (n < length)
        n <<= 1;

    std::vector<Complex> fa(a.begin(), a.end()), fb(b.begin(), b.end());
    fa.resize(n);
    fb.resize(n);
    fft(fa, false);
    fft(fb, false);
    for (size_t i = 0; i < n; ++i)
        fa[i] = Complex(fa[i].real() * fb[i].real() - fa[i].imag() * fb[i].imag(),
                        fa[i].real() * fb[i].imag() + fa[i].imag() * fb[i].real());
    fft(fa, true);

    std::vector<double> out(length);
    // Both inputs are real, so the imaginary parts hold just rounding residue.
    for (size_t i = 0; i < length; ++i)
        out[i] = fa[i].real();
    return out;
}

std::vector<double> minimumPhaseResponse(const std::vector<double>& magnitudes)
{
    const size_t n = magnitudes.size();
    constexpr double kFloor = 1.0e-15;

    std::vector<Complex> cepstrum(n);
    // The floor keeps a zero magnitude from becoming minus infinity, which the transform would
    // spread over the whole cepstrum.
    for (size_t k = 0; k < n; ++k)
        cepstrum[k] = std::log(std::max(magnitudes[k], kFloor));
    fft(cepstrum, true);

    // Fold the real cepstrum onto its causal half: the minimum-phase log spectrum.
    for (size_t i = 1; i < n / 2; ++i)
    {
        // Doubling the first half makes up for the mirrored half that is cleared, so the log
        // magnitude is kept while a matching phase appears. For n = 8, entries 1 to 3 double, 5 to
        // 7 vanish, and 0 and 4, being their own mirror images, stay single.
        cepstrum[i] = 2.0 * cepstrum[i].real();
        cepstrum[n - i] = 0.0;
    }
    cepstrum[0] = cepstrum[0].real();
    cepstrum[n / 2] = cepstrum[n / 2].real();

    fft(cepstrum, false);
    // The real part is now the log magnitude and the imaginary part the phase, so this is the
    // complex exponential written out.
    for (auto& value : cepstrum)
        value = std::exp(value.real()) * Complex(std::cos(value.imag()), std::sin(value.imag()));
    fft(cepstrum, true);

    std::vector<double> response(n);
    for (size_t i = 0; i < n; ++i)
        response[i] = cepstrum[i].real();
    return response;
}

// The knots must rise strictly, because their spacings are divisors. secondDerivatives takes its
// size from the member x, since xs has been moved from by then.
ClampedSpline::ClampedSpline(std::vector<double> xs, std::vector<double> ys, double startSlope,
                             double endSlope)
    : x(std::move(xs)),
      y(std::move(ys)),
      secondDerivatives(x.size(), 0.0),
      slopeAtStart(startSlope),
      slopeAtEnd(endSlope)
{
    const size_t n = x.size();
    if (n < 2 || y.size() != n)
        throw std::invalid_argument("a spline needs two or more matching knots");

    // Tridiagonal system for the second derivatives with prescribed end slopes.
    std::vector<double> sub(n, 0.0), diag(n, 0.0), super(n, 0.0), rhs(n, 0.0);
    // The end rows force the curve's slope at the outer knots. If the first chord already has the
    // wanted slope, this row's right-hand side is zero.
    diag[0] = 2.0 * (x[1] - x[0]);
    super[0] = x[1] - x[0];
    rhs[0] = 6.0 * ((y[1] - y[0]) / (x[1] - x[0]) - slopeAtStart);
    // Each inner row makes the slopes of the two neighbouring cubics agree at knot i.
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        sub[i] = h0;
        diag[i] = 2.0 * (h0 + h1);
        super[i] = h1;
        rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    const double hn = x[n - 1] - x[n - 2];
    sub[n - 1] = hn;
    diag[n - 1] = 2.0 * hn;
    rhs[n - 1] = 6.0 * (slopeAtEnd - (y[n - 1] - y[n - 2]) / hn);

    // Elimination runs forwards, then the solution is filled in backwards. No pivoting is needed,
    // as each diagonal entry outweighs the rest of its row.
    for (size_t i = 1; i < n; ++i)
    {
        const double m = sub[i] / diag[i - 1];
        diag[i] -= m * super[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    secondDerivatives[n - 1] = rhs[n - 1] / diag[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        secondDerivatives[i] = (rhs[i] - super[i] * secondDerivatives[i + 1]) / diag[i];
}

double ClampedSpline::operator()(double at) const
{
    if (at <= x.front())
        return y.front() + slopeAtStart * (at - x.front());
    if (at >= x.back())
        return y.back() + slopeAtEnd * (at - x.back());

    // The early returns leave a point strictly between the outer knots, so i and i + 1 are both
    // valid. With knots 1, 2, 4 and at = 2, upper is 2 and i is 1.
    const auto upper = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), at) - x.begin());
    const size_t i = upper - 1;
    const double h = x[i + 1] - x[i];
    const double a = (x[i + 1] - at) / h;
    const double b = (at - x[i]) / h;
    // The first two terms are the straight chord; the cubic terms vanish at both knots, so the
    // curve passes through them exactly.
    return a * y[i] + b * y[i + 1]
        + ((a * a * a - a) * secondDerivatives[i] + (b * b * b - b) * secondDerivatives[i + 1]) * h * h / 6.0;
}

void applyAllPass(std::vector<double>& signal, double hz, double radius, double rate)
{
    const double a1 = -2.0 * radius * std::cos(2.0 * kPi * hz / rate);
    const double a2 = radius * radius;

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& sample : signal)
    {
        const double in = sample;
        // The numerator coefficients are the denominator's in reverse order (a2, a1, 1), which
        // gives unit gain at every frequency. The radius must stay below 1 for the recursion to
        // decay.
        const double out = a2 * in + a1 * x1 + x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        sample = out;
    }
}

double magnitudeDb(const std::vector<double>& signal, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < signal.size(); ++n)
    {
        const double phase = w * static_cast<double>(n);
        re += signal[n] * std::cos(phase);
        im -= signal[n] * std::sin(phase);
    }
    // The floor turns a silent or empty signal into -600 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(std::hypot(re, im), 1.0e-30));
}

EnergySpan energySpan(const std::vector<double>& signal, double fraction)
{
    const double total = std::inner_product(signal.begin(), signal.end(), signal.begin(), 0.0);
    const double wanted = fraction * total;

    double sum = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double energy = signal[i] * signal[i];
        if (sum + energy >= wanted)
        {
            // For samples 3 and 4 and a fraction of 0.5, 12.5 of 25 is wanted: the first gives 9,
            // the second needs 3.5 of its 16, so the result is 2 and about 1.22. A silent signal
            // stops at its first sample with 1 and 1.0.
            const double part = energy > 0.0 ? (wanted - sum) / energy : 1.0;
            return { static_cast<int>(i) + 1, static_cast<double>(i) + part };
        }
        sum += energy;
    }
    return { static_cast<int>(signal.size()), static_cast<double>(signal.size()) };
}

std::vector<double> minimiseSimplex(const std::function<double(const std::vector<double>&)>& f,
                                    std::vector<double> start, double initialStep, int maxEvaluations)
{
    const size_t n = start.size();
    std::vector<std::vector<double>> points(n + 1, start);
    for (size_t i = 0; i < n; ++i)
        points[i + 1][i] += initialStep;

    std::vector<double> values(n + 1);
    int evaluations = 0;
    const auto evaluate = [&](const std::vector<double>& p)
    {
        ++evaluations;
        return f(p);
    };
    for (size_t i = 0; i <= n; ++i)
        values[i] = evaluate(points[i]);

    std::vector<size_t> order(n + 1);
    while (evaluations < maxEvaluations)
    {
        std::iota(order.begin(), order.end(), size_t { 0 });
        // Starting from index order, the stable sort settles ties by index, so equal values cannot
        // change the path of the search.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return values[a] < values[b]; });
        const size_t best = order.front(), worst = order.back(), second = order[n - 1];

        std::vector<double> centroid(n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                centroid[j] += points[order[i]][j] / static_cast<double>(n);

        const auto along = [&](double t)
        {
            // t = 1 is the worst point and t = 0 the centroid of the others. With the worst at 4
            // and the centroid at 2, -1 gives 0, -2 gives -2, -0.5 gives 1 and 0.5 gives 3.
            std::vector<double> p(n);
            for (size_t j = 0; j < n; ++j)
                p[j] = centroid[j] + t * (points[worst][j] - centroid[j]);
            return p;
        };

        auto reflected = along(-1.0);
        const double reflectedValue = evaluate(reflected);
        if (reflectedValue < values[best])
        {
            auto expanded = along(-2.0);
            const double expandedValue = evaluate(expanded);
            if (expandedValue < reflectedValue)
                points[worst] = std::move(expanded), values[worst] = expandedValue;
            else
                points[worst] = std::move(reflected), values[worst] = reflectedValue;
            continue;
        }
        // A point no better than the second worst would be the worst again next round, and
        // reflecting it would lead straight back.
        if (reflectedValue < values[second])
        {
            points[worst] = std::move(reflected);
            values[worst] = reflectedValue;
            continue;
        }

        auto contracted = along(reflectedValue < values[worst] ? -0.5 : 0.5);
        const double contractedValue = evaluate(contracted);
        if (contractedValue < std::min(reflectedValue, values[worst]))
        {
            points[worst] = std::move(contracted);
            values[worst] = contractedValue;
            continue;
        }

        // Nothing along the line helped, so the simplex halves towards its best point, which keeps
        // its place and value.
        for (size_t i = 0; i <= n; ++i)
        {
            if (i == best)
                continue;
            for (size_t j = 0; j < n; ++j)
                points[i][j] = points[best][j] + 0.5 * (points[i][j] - points[best][j]);
            values[i] = evaluate(points[i]);
        }
    }

    // The order dates from the start of the last round, so the best is looked up afresh.
    const auto bestIt = std::min_element(values.begin(), values.end());
    return points[static_cast<size_t>(bestIt - values.begin())];
}
} // namespace cabinet_designer
