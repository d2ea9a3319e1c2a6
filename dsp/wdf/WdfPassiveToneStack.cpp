#include "dsp/wdf/WdfPassiveToneStack.h"

#include "dsp/core/StageRate.h"

#include <algorithm>
#include <utility>

namespace amp_dsp::wdf
{
namespace
{
constexpr std::size_t numNodes = 6;
constexpr std::size_t numPorts = WdfPassiveToneStack::numPorts;
constexpr std::size_t numColumns = numNodes + numPorts;

// Circuit nodes, see the class comment.
constexpr std::size_t n0 = 0, n1 = 1, n2 = 2, n3 = 3, n4 = 4, n5 = 5;

constexpr double minResistorOhms = 100.0; // also the end resistance of each pot section
constexpr double minLoadOhms = 1000.0;
constexpr double minSourceOhms = 100.0;
constexpr double minFarads = 1.0e-12;
constexpr double minPortOhms = 1.0e-9;
constexpr double smallestPivot = 1.0e-30;

/** `value`, at least `floor`; a value that is not a number gives the floor (std::max would
    pass a NaN on). */
constexpr double atLeast(double value, double floor) noexcept
{
    return value >= floor ? value : floor;
}

constexpr double conductance(double ohms, double floorOhms) noexcept
{
    return 1.0 / atLeast(ohms, floorOhms);
}

/** The [A | B] system of the nodal equations: A x = B a, with a the waves arriving from
    the ports. */
class NodalSystem
{
public:
    /** A branch of conductance g between nodes p and q. */
    void branch(std::size_t p, std::size_t q, double g) noexcept
    {
        m[p][p] += g;
        m[q][q] += g;
        m[p][q] -= g;
        m[q][p] -= g;
    }

    /** A branch of conductance g from node p to ground. */
    void toGround(std::size_t p, double g) noexcept { m[p][p] += g; }

    /** Port k between nodes plus and minus (ground when `minus` is numNodes), port
        conductance g: the branch itself and the current g * a_k it injects. */
    void port(std::size_t k, std::size_t plus, std::size_t minus, double g) noexcept
    {
        if (minus == numNodes)
            toGround(plus, g);
        else
            branch(plus, minus, g);

        m[plus][numNodes + k] += g;
        if (minus != numNodes)
            m[minus][numNodes + k] -= g;
    }

    /** Gaussian elimination in node order, then back substitution into the port columns.
        A is a conductance matrix with every node tied to ground through a resistive path
        (symmetric, diagonally dominant), so it needs no pivot search; a pivot below 1e-30
        still leaves its column unreduced rather than divide by it. Afterwards columns 6 to
        9 hold X with A X = B. */
    void solve() noexcept
    {
        // Whole rows at a time (fixed length, so that they compile to packed operations):
        // the columns left of the pivot are zero in both rows and stay so.
        const auto subtractRow = [this](std::size_t r, std::size_t c, std::size_t from)
        {
            const double factor = m[r][c];
            if (factor == 0.0)
                return;
            for (std::size_t j = from; j < numColumns; ++j)
                m[r][j] -= factor * m[c][j];
        };

        bool reduced[numNodes] {};
        for (std::size_t c = 0; c < numNodes; ++c)
        {
            const double pivot = m[c][c];
            if (!(std::abs(pivot) >= smallestPivot))
                continue;
            reduced[c] = true;

            const double perPivot = 1.0 / pivot;
            for (std::size_t j = 0; j < numColumns; ++j)
                m[c][j] *= perPivot;
            for (std::size_t r = c + 1; r < numNodes; ++r)
                subtractRow(r, c, 0);
        }

        for (std::size_t c = numNodes; c-- > 0;)
            if (reduced[c])
                for (std::size_t r = 0; r < c; ++r)
                    subtractRow(r, c, numNodes);
    }

    /** Voltage of `node` per unit wave from port k, after solve(). */
    double x(std::size_t node, std::size_t k) const noexcept { return m[node][numNodes + k]; }

private:
    double m[numNodes][numColumns] {};
};
} // namespace

WdfPassiveToneStack::WdfPassiveToneStack() noexcept
{
    setParams(params);
}

void WdfPassiveToneStack::setParams(const ToneStackParams& newParams) noexcept
{
    params = newParams;
    dirty = true;
}

std::array<double, numPorts> WdfPassiveToneStack::portResistances() const noexcept
{
    const auto capacitorOhms
        = [this](double farads) { return 1.0 / ((2.0 * atLeast(farads, minFarads)) * sampleRate); };
    return { atLeast(params.sourceResistance, minSourceOhms), capacitorOhms(params.trebleCap),
             capacitorOhms(params.bassCap), capacitorOhms(params.midCap) };
}

double WdfPassiveToneStack::bassTaper(double bass) const noexcept
{
    const double taperDecades = params.bassTaperDecades;
    const double b = std::clamp(bass, 0.0, 1.0);
    return (std::pow(10.0, taperDecades * b) - 1.0) / (std::pow(10.0, taperDecades) - 1.0);
}

void WdfPassiveToneStack::updateScattering() noexcept
{
    dirty = false;

    const auto ports = portResistances();
    std::array<double, numPorts> g {};
    for (std::size_t k = 0; k < numPorts; ++k)
        g[k] = conductance(ports[k], minPortOhms);

    const double treble = trebleControl;
    const double trebleUpper
        = conductance((1.0 - treble) * params.treblePot + minResistorOhms, minResistorOhms);
    const double trebleLower = conductance(treble * params.treblePot + minResistorOhms, minResistorOhms);
    // The taper costs two powers; a treble move leaves it as it was.
    if (bassControl != taperedBass)
    {
        taperedBass = bassControl;
        bassTapered = bassTaper(bassControl);
    }
    const double bassPot = conductance(bassTapered * params.bassPot + minResistorOhms, minResistorOhms);

    NodalSystem system;
    system.port(0, n0, numNodes, g[0]); // source
    system.port(1, n0, n1, g[1]); // treble capacitor
    system.port(2, n2, n3, g[2]); // bass capacitor
    system.port(3, n2, n4, g[3]); // mid capacitor
    system.branch(n0, n2, conductance(params.slopeResistance, minResistorOhms));
    system.branch(n1, n5, trebleUpper);
    system.branch(n5, n3, trebleLower);
    system.branch(n3, n4, bassPot);
    system.toGround(n4, conductance(params.midResistance, minResistorOhms));
    system.toGround(n5, conductance(params.loadResistance, minLoadOhms));
    system.solve();

    // Port voltages per unit arriving wave, then S = 2 V - I for the capacitors' rows (the
    // source keeps no wave); the output row is the wiper's voltage, times the output gain.
    for (std::size_t k = 0; k < numPorts; ++k)
    {
        const double identity = 1.0;
        matrix.toTreble[k] = 2.0 * (system.x(n0, k) - system.x(n1, k)) - (k == 1 ? identity : 0.0);
        matrix.toBass[k] = 2.0 * (system.x(n2, k) - system.x(n3, k)) - (k == 2 ? identity : 0.0);
        matrix.toMid[k] = 2.0 * (system.x(n2, k) - system.x(n4, k)) - (k == 3 ? identity : 0.0);
        matrix.output[k] = params.outputGain * system.x(n5, k);
    }
}

void WdfPassiveToneStack::updateScattering(WdfPassiveToneStack& first, WdfPassiveToneStack& second) noexcept
{
    const bool alike = first.dirty && second.dirty && first.sampleRate == second.sampleRate
        && first.bassControl == second.bassControl && first.midControl == second.midControl
        && first.trebleControl == second.trebleControl
        && std::memcmp(&first.params, &second.params, sizeof(ToneStackParams)) == 0;
    if (first.dirty)
        first.updateScattering();
    if (alike)
    {
        second.matrix = first.matrix;
        second.taperedBass = first.taperedBass;
        second.bassTapered = first.bassTapered;
        second.dirty = false;
    }
    else if (second.dirty)
        second.updateScattering();
}

void WdfPassiveToneStack::prepare(double rate) noexcept
{
    sampleRate = stageSampleRate(rate);
    dirty = true;
    updateScattering();
    reset();
}

void WdfPassiveToneStack::copyStateFrom(const WdfPassiveToneStack& other) noexcept
{
    bassControl = other.bassControl;
    midControl = other.midControl;
    trebleControl = other.trebleControl;
    dirty = other.dirty;
    taperedBass = other.taperedBass;
    bassTapered = other.bassTapered;
    matrix = other.matrix;
    state = other.state;
}

void WdfPassiveToneStack::reset() noexcept
{
    static_assert(lanes::listedBytes<State<double>>() == sizeof(State<double>), "every field listed");
    state = {};
}
} // namespace amp_dsp::wdf
