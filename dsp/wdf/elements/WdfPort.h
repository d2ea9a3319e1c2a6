#pragma once

namespace amp_dsp::wdft
{
/** Told when the port resistance of one of its children has changed. Adaptors and roots
    implement it. It is called only from component setters and prepare, never from the
    per-sample wave calls, which are plain inlinable template calls. */
class ImpedanceListener
{
public:
    /** A child's port resistance changed: recompute what depends on it and pass it on. */
    virtual void childImpedanceChanged() noexcept = 0;

protected:
    ImpedanceListener() = default;
    ~ImpedanceListener() = default;
};

/** What every adapted element (one-port or adaptor) has: its port resistance R in ohms and
    conductance G = 1 / R in siemens, the incident wave a (volts, travelling into the element)
    and the reflected wave b (volts, travelling out of it), and the listener above it.

    Elements are linked by address, so they can be neither copied nor moved. */
template <typename T> class WdfPort
{
public:
    WdfPort(const WdfPort&) = delete;
    WdfPort& operator=(const WdfPort&) = delete;

    /** Voltage across the port, (a + b) / 2, volts. */
    T voltage() const noexcept { return (a + b) * T(0.5); }

    /** Current into the port's + terminal, (a - b) / (2 R), amperes. */
    T current() const noexcept { return (a - b) * (T(0.5) * G); }

    /** Port resistance, ohms. */
    T portResistance() const noexcept { return R; }

    /** Port conductance, siemens. */
    T portConductance() const noexcept { return G; }

    /** The wave last received from the parent, volts. */
    T incidentWave() const noexcept { return a; }

    /** The wave last sent to the parent, volts. */
    T reflectedWave() const noexcept { return b; }

    /** Makes `listener` (the adaptor or root above) the one told about impedance changes. */
    void connectToParent(ImpedanceListener* listener) noexcept { parent = listener; }

protected:
    WdfPort() = default;
    ~WdfPort() = default;

    void setPortResistance(T resistance) noexcept
    {
        R = resistance;
        G = T(1) / R;
    }

    void setPortConductance(T conductance) noexcept
    {
        G = conductance;
        R = T(1) / G;
    }

    void notifyParent() noexcept
    {
        if (parent != nullptr)
            parent->childImpedanceChanged();
    }

    T R = T(1.0e-9);
    T G = T(1.0e9);
    T a = T(0);
    T b = T(0);

private:
    ImpedanceListener* parent = nullptr;
};
} // namespace amp_dsp::wdft
