// GainComputer's block kernel over a lane type L (numeric/Lanes.h): all three segments in every
// lane, each knee's branch selected by mask, with the scalar operations in the scalar order, so
// each lane gives allSegmentsReductionDb's sum bit for bit. GainComputer.cpp includes this file
// once per instruction set, inside a namespace of its own; it includes nothing itself.

template <class L> struct LaneShape
{
    using Float = typename L::Float;

    explicit LaneShape(const GainComputer::Shape& shape)
        : slope(L::splat(shape.slope)), halfWidth(L::splat(shape.halfWidthDb)),
          minusHalfWidth(L::splat(-shape.halfWidthDb)), doubleWidth(L::splat(2.0f * shape.widthDb)),
          offset2(L::splat(shape.offset2Db)), offset3(L::splat(shape.offset3Db)),
          share(L::splat(GainComputer::laterSegmentShare))
    {
    }

    Float slope, halfWidth, minusHalfWidth, doubleWidth, offset2, offset3, share;
};

template <class L> typename L::Float knee(typename L::Float overshoot, const LaneShape<L>& s)
{
    using Float = typename L::Float;
    const typename L::Mask aboveBottom = L::greaterOrEqual(overshoot, s.minusHalfWidth); // not NaN
    const typename L::Mask aboveTop = L::greater(overshoot, s.halfWidth);
    const Float into = overshoot + s.halfWidth;
    const Float curve = s.slope * (into * into) / s.doubleWidth;
    const Float line = s.slope * overshoot;
    return L::keepWhere(aboveBottom, L::select(aboveTop, line, curve));
}

template <class L> typename L::Float reduction(typename L::Float overshoot, const LaneShape<L>& s)
{
    using Float = typename L::Float;
    const Float g1 = knee<L>(overshoot, s);
    const Float g2 = knee<L>(overshoot - s.offset2 - s.share * g1, s);
    const Float g3 = knee<L>(overshoot - s.offset3 - s.share * (g1 + g2), s);
    return g1 + g2 + g3;
}

// Computes whole steps of L::width from first on; returns where it stopped.
template <class L>
int reductionSteps(const float* levelsDb, const float* thresholdsDb, float* reductionsDb, int first,
                   int numSamples, const GainComputer::Shape& shape)
{
    const LaneShape<L> s(shape);
    int i = first;
    for (; i + L::width <= numSamples; i += L::width)
        L::store(reductionsDb + i,
                 reduction<L>(L::load(levelsDb + i) - L::load(thresholdsDb + i), s));
    return i;
}
