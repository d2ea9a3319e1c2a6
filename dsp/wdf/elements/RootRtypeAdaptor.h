#pragma once

#include "dsp/wdf/elements/WdfPort.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

namespace amp_dsp::wdft
{
/** An impedance-calculator policy that does nothing: the owner of the root computes the
    scattering matrix itself and installs it with setSMatrixData. */
struct NoOpImpedanceCalc
{
    template <typename Root> static void calcImpedance(Root&) noexcept { }
};

/** Root of a circuit that is no series/parallel tree: N adapted ports joined by an
    N x N scattering matrix S, b = S a, where a_k is the wave arriving from port k (its
    reflected wave) and b_i the wave sent to port i.

    `ImpedanceCalculator` provides `static void calcImpedance(RootRtypeAdaptor&)`. It runs
    whenever a port's resistance changes (and from calcImpedance()), typically reading
    getPortImpedances() and calling setSMatrixData(). S is all zeros until then. */
template <typename T, typename ImpedanceCalculator, typename... Ports>
class RootRtypeAdaptor final : public ImpedanceListener
{
public:
    static constexpr std::size_t numPorts = sizeof...(Ports);
    using Matrix = T[numPorts][numPorts];

    /** Connects the ports, index 0 to N - 1 in argument order. */
    explicit RootRtypeAdaptor(Ports&... portsToJoin) noexcept : ports(portsToJoin...)
    {
        std::apply([this](auto&... port) { (port.connectToParent(this), ...); }, ports);
    }

    RootRtypeAdaptor(const RootRtypeAdaptor&) = delete;
    RootRtypeAdaptor& operator=(const RootRtypeAdaptor&) = delete;

    /** Installs S, row-major: matrix[i][k] weighs the wave from port k in the wave to port i.
        It applies from the next compute(). */
    void setSMatrixData(const Matrix& matrix) noexcept
    {
        for (std::size_t i = 0; i < numPorts; ++i)
            for (std::size_t k = 0; k < numPorts; ++k)
                scattering[i][k] = matrix[i][k];
    }

    /** The ports' current port resistances, ohms, in port order. */
    std::array<T, numPorts> getPortImpedances() const noexcept
    {
        return std::apply(
            [](const auto&... port) { return std::array<T, numPorts> { port.portResistance()... }; }, ports);
    }

    /** Runs the impedance-calculator policy. */
    void calcImpedance() noexcept { ImpedanceCalculator::calcImpedance(*this); }

    void childImpedanceChanged() noexcept override { calcImpedance(); }

    /** One sample: collect every port's reflected wave, scatter them with S, and send each
        port its wave. */
    void compute() noexcept { computeWaves(std::index_sequence_for<Ports...> {}); }

    /** The waves collected from the ports by the last compute(), volts, in port order. */
    const std::array<T, numPorts>& getArrivingWaves() const noexcept { return arriving; }

private:
    template <std::size_t... k> void computeWaves(std::index_sequence<k...>) noexcept
    {
        ((arriving[k] = std::get<k>(ports).reflected()), ...);

        std::array<T, numPorts> sent;
        for (std::size_t i = 0; i < numPorts; ++i)
        {
            T sum = T(0);
            for (std::size_t j = 0; j < numPorts; ++j)
                sum += scattering[i][j] * arriving[j];
            sent[i] = sum;
        }

        (std::get<k>(ports).incident(sent[k]), ...);
    }

    std::tuple<Ports&...> ports;
    Matrix scattering {};
    std::array<T, numPorts> arriving {};
};
} // namespace amp_dsp::wdft
