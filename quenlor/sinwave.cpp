// A test tone. In a file of its own so that the program, which never calls
// it, links no mathematical library for its std::sin.
#include <cmath>

#include "quenlor.h"

int sinwave(int count, float* data)
{
    const double omega = 6500.0 * kTwoPi;
    const double dt = 3.125e-05;
    for (int k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) * dt;
        data[2 * k] = static_cast<float>(std::sin(omega * t));
        data[2 * k + 1] = 0.0f;
    }
    return 0;
}
