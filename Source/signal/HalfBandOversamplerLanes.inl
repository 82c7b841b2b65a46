// HalfBandOversampler's output kernels over a lane type L (numeric/Lanes.h): L::width
// consecutive outputs per lane vector, each lane with the scalar order of operations (pairs from
// the outermost inwards, starting at zero, the centre tap last). HalfBandOversampler.cpp
// includes this file once per instruction set, inside a namespace of its own; it includes
// nothing itself.

// The pair sums of outputs n .. n + 2·L::width − 1 in two independent sums that share each
// coefficient: history index n + j pairs with n + span − j.
template <class L>
void pairSumsTwice(const float* history, const float* pairCoeffs, int pairs, int span, int n,
                   typename L::Float& first, typename L::Float& second)
{
    using Float = typename L::Float;
    Float sum0 = L::zero();
    Float sum1 = L::zero();
    const float* near = history + n;
    const float* far = history + n + span;
    for (int j = 0; j < pairs; ++j)
    {
        const Float coeff = L::splat(pairCoeffs[j]);
        const Float pair0 = L::load(near + j) + L::load(far - j);
        const Float pair1 = L::load(near + j + L::width) + L::load(far - j + L::width);
        sum0 = sum0 + pair0 * coeff;
        sum1 = sum1 + pair1 * coeff;
    }
    first = sum0;
    second = sum1;
}

// The same for outputs n .. n + L::width − 1.
template <class L>
typename L::Float pairSums(const float* history, const float* pairCoeffs, int pairs, int span,
                           int n)
{
    using Float = typename L::Float;
    Float sum = L::zero();
    for (int j = 0; j < pairs; ++j)
    {
        const Float pair = L::load(history + n + j) + L::load(history + n + span - j);
        sum = sum + pair * L::splat(pairCoeffs[j]);
    }
    return sum;
}

// Up-sampling: even output n = pair sum over the history, odd output n = centre tap times the
// history numPairs steps on. Computes outputs from first on while a whole step fits before end;
// returns where it stopped.
template <class L>
int upSteps(const float* history, const float* pairCoeffs, int pairs, int span, float centreCoeff,
            float* oversampled, int first, int end)
{
    using Float = typename L::Float;
    constexpr int width = L::width;
    const Float centre = L::splat(centreCoeff);

    int n = first;
    for (; n + 2 * width <= end; n += 2 * width)
    {
        Float even0, even1;
        pairSumsTwice<L>(history, pairCoeffs, pairs, span, n, even0, even1);
        const Float odd0 = L::load(history + n + pairs) * centre;
        const Float odd1 = L::load(history + n + width + pairs) * centre;
        L::storeInterleaved(oversampled + 2 * n, even0, odd0);
        L::storeInterleaved(oversampled + 2 * (n + width), even1, odd1);
    }
    for (; n + width <= end; n += width)
    {
        const Float even = pairSums<L>(history, pairCoeffs, pairs, span, n);
        const Float odd = L::load(history + n + pairs) * centre;
        L::storeInterleaved(oversampled + 2 * n, even, odd);
    }
    return n;
}

// Down-sampling: output n = pair sum over the even samples plus the centre tap times the odd
// sample numPairs steps behind.
template <class L>
int downSteps(const float* evens, const float* odds, const float* pairCoeffs, int pairs, int span,
              float centreCoeff, float* output, int first, int end)
{
    using Float = typename L::Float;
    constexpr int width = L::width;
    const Float centre = L::splat(centreCoeff);

    int n = first;
    for (; n + 2 * width <= end; n += 2 * width)
    {
        Float sum0, sum1;
        pairSumsTwice<L>(evens, pairCoeffs, pairs, span, n, sum0, sum1);
        L::store(output + n, sum0 + L::load(odds + n) * centre);
        L::store(output + n + width, sum1 + L::load(odds + n + width) * centre);
    }
    for (; n + width <= end; n += width)
    {
        const Float sum = pairSums<L>(evens, pairCoeffs, pairs, span, n);
        L::store(output + n, sum + L::load(odds + n) * centre);
    }
    return n;
}
