/*
 * Converts each resistance to a conductance in millisiemens and evaluates cubic curves in
 * kilograms-force. Shear-element channels use one curve, and every other channel uses the mean of
 * three standard curves. A non-positive result is replaced by a linear fallback, then converted to
 * newtons and rounded to 0.001. calibrate_pressure allocates the output and delegates to
 * calibrate_pressure_into, which handles the side check.
 */
#include "pressure/calibration.h"

#include <algorithm>
#include <cmath>

namespace zris {
namespace {

struct Cubic {
    double c3, c2, c1, c0;

    // The order of the sums is part of the result: loads must match other builds to the last bit.
    double at(double e, double e2, double e3) const { return ((c2 * e2 + c3 * e3) + c1 * e) + c0; }
};

// All curves give kilograms-force for a conductance in millisiemens.
constexpr Cubic SHEAR_ELEMENT_CURVE{99791.477, -10538.512, 449.733, -4.682};
constexpr Cubic STANDARD_CURVE_A{2007.326985, -256.285963, 62.813675, -0.135223};
constexpr Cubic STANDARD_CURVE_B{2368.430831, -349.814487, 68.211981, -0.242637};
constexpr Cubic STANDARD_CURVE_C{1768.265833, -238.361756, 59.015619, -0.139622};

constexpr int32_t MIN_RESISTANCE_OHMS = 1;
constexpr int32_t MAX_RESISTANCE_OHMS = 999'999;
constexpr double CONDUCTANCE_SCALE = 1000.0;
constexpr double FALLBACK_OFFSET = 0.001;
constexpr double FALLBACK_FACTOR = 0.5;
constexpr double STANDARD_GRAVITY = 9.80665;
constexpr double ROUNDING_SCALE = 1000.0;

double kilograms_force(double e, bool on_shear_element) {
    double e2 = e * e;
    double e3 = e * e2;
    if (on_shear_element) return SHEAR_ELEMENT_CURVE.at(e, e2, e3);
    double a = STANDARD_CURVE_A.at(e, e2, e3);
    double b = STANDARD_CURVE_B.at(e, e2, e3);
    double c = STANDARD_CURVE_C.at(e, e2, e3);
    // The mean is summed in a fixed order for the same bit-exact reason as Cubic::at.
    return (c + (b + a)) / 3.0;
}

}  // namespace

double calibrate_channel(int32_t resistance_ohms, size_t channel, const ShearElementTable& elements) {
    if (resistance_ohms < MIN_RESISTANCE_OHMS || resistance_ohms > MAX_RESISTANCE_OHMS) return 0.0;
    // A resistance of 1000 ohms gives e = 1.0 mS; 1 ohm gives 1000 mS.
    double e = CONDUCTANCE_SCALE / resistance_ohms;
    double v = kilograms_force(e, elements.contains(channel));
    // The curves dip below zero for weak signals; a small linear load keeps them monotonic there.
    if (v <= 0.0) v = (e - FALLBACK_OFFSET) * FALLBACK_FACTOR;
    // Within the accepted range e stays above 0.001, so the fallback is positive, and this floor
    // only catches other non-positive results.
    v = std::max(v, 0.0);
    // Example: R = 500 000 gives e = 0.002 and a fallback of 0.0005 kgf, that is 0.0049 N, which
    // rounds to 0.005.
    return std::round(v * STANDARD_GRAVITY * ROUNDING_SCALE) / ROUNDING_SCALE;
}

Expected<std::span<double>, InvalidSideError> calibrate_pressure_into(std::span<const int32_t> resistances,
                                                                      uint8_t side, std::span<double> out) {
    const ShearElementTable* elements = shear_element_table(side);
    // An unknown side yields no table, and out is left untouched.
    if (elements == nullptr) return unexpected(InvalidSideError{});
    // With 10 resistances and room for 4, only channels 0 to 3 are computed.
    std::span<double> loads = out.first(std::min(out.size(), resistances.size()));
    for (size_t channel = 0; channel < loads.size(); ++channel) {
        loads[channel] = calibrate_channel(resistances[channel], channel, *elements);
    }
    return loads;
}

Expected<std::vector<double>, InvalidSideError> calibrate_pressure(std::span<const int32_t> resistances,
                                                                   uint8_t side) {
    // Sized to the input so that every sample gets a load.
    std::vector<double> loads(resistances.size());
    auto written = calibrate_pressure_into(resistances, side, loads);
    if (!written) return unexpected(written.error());
    return loads;
}

}  // namespace zris
