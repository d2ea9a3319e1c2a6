#pragma once

// Independent references for the wave-digital tests: closed forms and Newton solves of the
// discretised circuit equations, written without any of the element library's code.

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vandrel::test
{
inline constexpr double pi = 3.14159265358979323846;

/** Wright omega, w + ln(w) = x, by Newton's method from a lower bound (the function is
    increasing and concave in w, so the iterates rise monotonically to the root). */
inline double accurateWrightOmega(double x)
{
    double w = x >= 1.0 ? x - std::log(x) : std::exp(x - 1.0);
    for (int i = 0; i < 100; ++i)
    {
        const double next = w - (w + std::log(w) - x) * w / (w + 1.0);
        if (next == w)
            break;
        w = next;
    }
    return w;
}

/** Omega provider for the diode roots that uses accurateWrightOmega. */
struct AccurateOmega
{
    template <typename T> static T omega(T x) { return T(accurateWrightOmega(double(x))); }
};

/** First-order antiderivative anti-aliasing of a static curve, from its definition: the mean
    of the curve over the straight path from the previous input to the current one, by
    8-point Gauss-Legendre quadrature on each side of 0 (where the curves may have a kink);
    the first input after construction gives the curve's value. */
class PathMean
{
public:
    template <typename Curve> double next(double x, const Curve& curve)
    {
        const double from = previous;
        previous = x;
        if (first)
        {
            first = false;
            return curve(x);
        }
        if (x == from)
            return curve(x);
        if ((from < 0.0) != (x < 0.0))
            return (integral(curve, from, 0.0) + integral(curve, 0.0, x)) / (x - from);
        return integral(curve, from, x) / (x - from);
    }

private:
    template <typename Curve> static double integral(const Curve& curve, double a, double b)
    {
        constexpr double offsets[]
            = { 0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363 };
        constexpr double weights[]
            = { 0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763 };
        const double middle = 0.5 * (a + b);
        const double half = 0.5 * (b - a);
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += weights[k] * (curve(middle - half * offsets[k]) + curve(middle + half * offsets[k]));
        return half * sum;
    }

    double previous = 0.0;
    bool first = true;
};

/** Frequency response at `hz` of the bilinear transform (no pre-warping) of a first-order RC
    section with time constant `rc` seconds, output across R (high-pass) or C (low-pass). */
inline std::complex<double> bilinearRcResponse(bool highPass, double rc, double hz, double sampleRate)
{
    const double k = 2.0 * sampleRate * rc;
    const std::complex<double> zInv = std::polar(1.0, -2.0 * pi * hz / sampleRate);
    const std::complex<double> den = (k + 1.0) - (k - 1.0) * zInv;
    return highPass ? k * (1.0 - zInv) / den : (1.0 + zInv) / den;
}

/** Discrete-time Fourier transform of `h` at `hz`. */
inline std::complex<double> dtft(const std::vector<double>& h, double hz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * hz / sampleRate;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * double(n));
    return sum;
}

/** Diode law at a circuit node. */
enum class DiodeLaw
{
    single, ///< i = Is (e^(v/Vt) - 1)
    pair, ///< antiparallel pair, i = 2 Is sinh(v/Vt)
    forwardOnly, ///< the pair's forward-biased diode alone, i = sign(v) Is (e^(|v|/Vt) - 1)
};

/** A voltage source with series resistance and a series capacitor driving one node, which is
    loaded by a resistor, an optional capacitor and a diode law. Capacitors are discretised
    with the trapezoidal rule; each sample's node equation is solved by bracketed Newton
    iteration to full precision. */
class DrivenNodeReference
{
public:
    struct Circuit
    {
        double sourceOhms;
        double seriesFarads;
        double loadOhms;
        double loadFarads; ///< 0 for none
        double saturationAmps;
        double thermalVolts;
        DiodeLaw law;
        double sampleRate;
    };

    explicit DrivenNodeReference(const Circuit& c) : circuit(c) { }

    /** Changes the load resistor between samples (no state of its own). */
    void setLoadOhms(double ohms) { circuit.loadOhms = ohms; }

    /** One sample with source EMF `vs`; returns the node voltage. */
    double step(double vs)
    {
        const double t = 1.0 / circuit.sampleRate;
        const double rSeries = t / (2.0 * circuit.seriesFarads);
        const double seriesHistory = seriesCapVolts + rSeries * seriesAmps;
        const double rLoadCap = circuit.loadFarads > 0.0 ? t / (2.0 * circuit.loadFarads) : 0.0;

        auto loadCapAmps = [&](double v)
        { return circuit.loadFarads > 0.0 ? (v - nodeVolts) / rLoadCap - loadCapCurrent : 0.0; };
        auto loadCapSlope = [&] { return circuit.loadFarads > 0.0 ? 1.0 / rLoadCap : 0.0; };
        const double is = circuit.saturationAmps;
        const double vt = circuit.thermalVolts;
        auto diodeAmps = [&](double v)
        {
            switch (circuit.law)
            {
            case DiodeLaw::single:
                return is * std::expm1(v / vt);
            case DiodeLaw::pair:
                return 2.0 * is * std::sinh(v / vt);
            case DiodeLaw::forwardOnly:
                return std::copysign(is * std::expm1(std::abs(v) / vt), v);
            }
            return 0.0;
        };
        auto diodeSlope = [&](double v)
        {
            switch (circuit.law)
            {
            case DiodeLaw::single:
                return is / vt * std::exp(v / vt);
            case DiodeLaw::pair:
                return 2.0 * is / vt * std::cosh(v / vt);
            case DiodeLaw::forwardOnly:
                return is / vt * std::exp(std::abs(v) / vt);
            }
            return 0.0;
        };
        const double rDrive = circuit.sourceOhms + rSeries;
        // Net current into the node; strictly decreasing in v.
        auto f = [&](double v)
        { return (vs - seriesHistory - v) / rDrive - v / circuit.loadOhms - loadCapAmps(v) - diodeAmps(v); };
        auto slope = [&](double v)
        { return -1.0 / rDrive - 1.0 / circuit.loadOhms - loadCapSlope() - diodeSlope(v); };

        double lo = -1.0e4;
        double hi = 600.0 * circuit.thermalVolts; // e^(v / Vt) stays finite below this
        double v = std::clamp(nodeVolts, lo, hi);
        for (int i = 0; i < 300; ++i)
        {
            const double fv = f(v);
            if (fv > 0.0)
                lo = v;
            else
                hi = v;
            if (fv == 0.0)
                break;
            const double next = v - fv / slope(v);
            if (std::abs(next - v) <= 1.0e-15 * std::max(1.0, std::abs(v)))
            {
                v = next;
                break;
            }
            v = next > lo && next < hi ? next : 0.5 * (lo + hi);
        }

        seriesAmps = (vs - seriesHistory - v) / rDrive;
        seriesCapVolts = seriesHistory + rSeries * seriesAmps;
        loadCapCurrent = loadCapAmps(v);
        nodeVolts = v;
        return v;
    }

private:
    Circuit circuit;
    double seriesCapVolts = 0.0;
    double seriesAmps = 0.0;
    double nodeVolts = 0.0;
    double loadCapCurrent = 0.0;
};

/** y[n] of the bilinear transform of a first-order RC section with K = 2 fs R C, output
    across R (high-pass) or across C (low-pass), fed one sample at a time. */
template <bool highPass> class BilinearRcSection
{
public:
    explicit BilinearRcSection(double twoFsRc) : k(twoFsRc) { }

    double process(double x)
    {
        const double drive = highPass ? k * (x - xPrev) : x + xPrev;
        y = (drive + (k - 1.0) * y) / (k + 1.0);
        xPrev = x;
        return y;
    }

private:
    double k;
    double xPrev = 0.0;
    double y = 0.0;
};

using BilinearHighPass = BilinearRcSection<true>;
using BilinearLowPass = BilinearRcSection<false>;

/** Steady-state (phasor) analysis of a linear network in the continuous domain: nodes
    1 to N, node 0 is ground. Admittances and current sources are stamped in, and solve()
    returns the node voltages by Gaussian elimination with partial pivoting. */
class PhasorNodalAnalysis
{
public:
    using Complex = std::complex<double>;

    explicit PhasorNodalAnalysis(int numNodes)
        : size(numNodes), y(std::size_t(numNodes * numNodes), 0.0), j(std::size_t(numNodes), 0.0)
    {
    }

    /** An admittance (siemens) between nodes p and q; 0 is ground. */
    void admittance(int p, int q, Complex siemens)
    {
        if (p > 0)
            at(p, p) += siemens;
        if (q > 0)
            at(q, q) += siemens;
        if (p > 0 && q > 0)
        {
            at(p, q) -= siemens;
            at(q, p) -= siemens;
        }
    }

    void resistor(int p, int q, double ohms) { admittance(p, q, 1.0 / ohms); }

    void capacitor(int p, int q, double farads, double hz)
    {
        admittance(p, q, Complex(0.0, 2.0 * pi * hz * farads));
    }

    /** A voltage source of `volts` behind `ohms` from ground to node p (its Norton form). */
    void source(int p, Complex volts, double ohms)
    {
        resistor(p, 0, ohms);
        j[std::size_t(p - 1)] += volts / ohms;
    }

    /** Node voltages; element k - 1 is node k. */
    std::vector<Complex> solve() const
    {
        auto a = y;
        auto b = j;
        const auto n = std::size_t(size);
        for (std::size_t c = 0; c < n; ++c)
        {
            std::size_t best = c;
            for (std::size_t r = c + 1; r < n; ++r)
                if (std::abs(a[r * n + c]) > std::abs(a[best * n + c]))
                    best = r;
            for (std::size_t k = 0; k < n; ++k)
                std::swap(a[c * n + k], a[best * n + k]);
            std::swap(b[c], b[best]);

            for (std::size_t r = c + 1; r < n; ++r)
            {
                const Complex f = a[r * n + c] / a[c * n + c];
                for (std::size_t k = c; k < n; ++k)
                    a[r * n + k] -= f * a[c * n + k];
                b[r] -= f * b[c];
            }
        }

        std::vector<Complex> v(n);
        for (std::size_t c = n; c-- > 0;)
        {
            Complex sum = b[c];
            for (std::size_t k = c + 1; k < n; ++k)
                sum -= a[c * n + k] * v[k];
            v[c] = sum / a[c * n + c];
        }
        return v;
    }

private:
    Complex& at(int p, int q) { return y[std::size_t((p - 1) * size + (q - 1))]; }

    int size;
    std::vector<Complex> y;
    std::vector<Complex> j;
};
} // namespace vandrel::test
