// LevelConversion's kernels over a lane type L (numeric/Lanes.h), the same operations in the
// same order for every width. LevelConversion.cpp includes this file once per instruction set,
// inside a namespace of its own; it includes nothing itself.

constexpr std::int32_t mantissaMask = 0x007fffff;
constexpr std::int32_t exponentOfOne = 0x3f800000;
constexpr int mantissaBits = 23;
constexpr int exponentBias = 127;

constexpr float sqrtTwo = 1.41421356f;
constexpr float dbPerNeper = 8.68588963806503655f;    // 20 / ln(10)
constexpr float octavesPerDb = 0.166096404744368118f; // 1 / (20·log10(2))
// 20·log10(2) = dbPerOctaveHigh + dbPerOctaveLow; the high part has 13 significant bits, so
// its product with any whole octave count of a float is exact.
constexpr float dbPerOctaveHigh = 6.0205078125f;
constexpr float dbPerOctaveLow = 9.21007796e-5f;

// ln(1 + t) = t − t²/2 + t³·P(t) for t in [√½ − 1, √2 − 1] (Cephes' single-precision log).
constexpr float logCoeffs[] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                               -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                               2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
// e^t = 1 + t + t²·Q(t) for |t| ≤ ln(2)/2 (Cephes' single-precision exp).
constexpr float expCoeffs[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                               4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

template <class L> typename L::Float logOnePlus(typename L::Float t)
{
    using Float = typename L::Float;
    Float p = L::splat(logCoeffs[0]);
    for (size_t i = 1; i < std::size(logCoeffs); ++i)
        p = p * t + L::splat(logCoeffs[i]);
    const Float tSquared = t * t;
    return t + (p * t * tSquared - L::splat(0.5f) * tSquared);
}

template <class L> typename L::Float expOf(typename L::Float t)
{
    using Float = typename L::Float;
    Float q = L::splat(expCoeffs[0]);
    for (size_t i = 1; i < std::size(expCoeffs); ++i)
        q = q * t + L::splat(expCoeffs[i]);
    return q * (t * t) + t + L::splat(1.0f);
}

// 20·log10(max(|samples|, floorAmplitude)); +inf and NaN magnitudes come back as they are.
template <class L>
typename L::Float levelDb(typename L::Float samples, typename L::Float floorAmplitude)
{
    using Float = typename L::Float;
    using Int = typename L::Int;
    using Mask = typename L::Mask;

    // Operand order keeps a NaN magnitude instead of replacing it by the floor.
    const Float floored = L::max(floorAmplitude, L::abs(samples));

    const Int bits = L::bitsOf(floored);
    Float octaves =
        L::toFloat(L::subInt(L::shiftRightLogical(bits, mantissaBits), L::splatInt(exponentBias)));
    Float mantissa = L::fromBits(
        L::orInt(L::andInt(bits, L::splatInt(mantissaMask)), L::splatInt(exponentOfOne)));

    const Mask aboveSqrtTwo = L::greater(mantissa, L::splat(sqrtTwo));
    mantissa = L::select(aboveSqrtTwo, mantissa * L::splat(0.5f), mantissa);
    octaves = octaves + L::keepWhere(aboveSqrtTwo, L::splat(1.0f));

    const Float logMantissa = logOnePlus<L>(mantissa - L::splat(1.0f));
    const Float fineDb = octaves * L::splat(dbPerOctaveLow) + logMantissa * L::splat(dbPerNeper);
    const Float levelDb = octaves * L::splat(dbPerOctaveHigh) + fineDb;

    const Mask notFinite = L::notLessOrEqual(floored, L::splat(std::numeric_limits<float>::max()));
    return L::select(notFinite, floored, levelDb);
}

// 10^(levelDb/20); 0 below minimumGainDb, +inf above maximumGainDb, NaN for NaN.
template <class L> typename L::Float gainOf(typename L::Float levelDb)
{
    using Float = typename L::Float;
    using Int = typename L::Int;
    using Mask = typename L::Mask;

    const Float lowest = L::splat(LevelConversion::minimumGainDb);
    const Float highest = L::splat(LevelConversion::maximumGainDb);
    // Clamping keeps NaN (min and max return their second operand when either is NaN).
    const Float clamped = L::max(lowest, L::min(highest, levelDb));
    const Int wholeOctaves = L::roundToInt(clamped * L::splat(octavesPerDb));
    const Float octaves = L::toFloat(wholeOctaves);

    const Float remainderDb =
        (clamped - octaves * L::splat(dbPerOctaveHigh)) - octaves * L::splat(dbPerOctaveLow);
    const Float fraction = expOf<L>(remainderDb * L::splat(nepersPerDb));
    const Float scale =
        L::fromBits(L::shiftLeft(L::addInt(wholeOctaves, L::splatInt(exponentBias)), mantissaBits));
    const Float gain = fraction * scale;

    const Mask belowRange = L::less(levelDb, lowest);
    const Mask aboveRange = L::greater(levelDb, highest);
    return L::select(aboveRange, L::splat(std::numeric_limits<float>::infinity()),
                     L::zeroWhere(belowRange, gain));
}

// Converts whole steps of L::width from first on; returns where it stopped.
template <class L>
int levelsDbSteps(const float* samples, float* levelsDb, int first, int numSamples,
                  float floorAmplitude)
{
    const typename L::Float floorValue = L::splat(floorAmplitude);
    int i = first;
    for (; i + L::width <= numSamples; i += L::width)
        L::store(levelsDb + i, levelDb<L>(L::load(samples + i), floorValue));
    return i;
}

template <class L> int gainsSteps(const float* levelsDb, float* gains, int first, int numSamples)
{
    int i = first;
    for (; i + L::width <= numSamples; i += L::width)
        L::store(gains + i, gainOf<L>(L::load(levelsDb + i)));
    return i;
}
