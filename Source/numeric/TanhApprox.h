#pragma once

// Rational approximation of tanh, evaluated in single precision by Horner's rule in x²:
//   x·(x⁶ + 378x⁴ + 17325x² + 135135) / (28x⁶ + 3150x⁴ + 62370x² + 135135)
// It follows tanh closely up to |x| ≈ 5, exceeds 1 slightly beyond that and grows like x/28 for
// very large |x|. The saturator and the gain matchers rely on exactly this curve.
inline float tanhApprox(float x)
{
    const float x2 = x * x;
    const float numerator = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)));
    const float denominator = 135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2));
    return numerator / denominator;
}
