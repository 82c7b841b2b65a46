#pragma once

// The compressor's static curve: three soft-knee segments in series. Each segment gives nothing
// below −halfWidthDb of overshoot (or for NaN), a quadratic across the knee and slope × overshoot
// above it; each later segment starts higher by its offset plus 30 % of the reduction the earlier
// ones already give. Reductions are in dB, positive.
class GainComputer
{
public:
    struct Shape
    {
        float slope;
        float halfWidthDb;
        float widthDb;
        float offset2Db;
        float offset3Db;
    };

    static constexpr float laterSegmentShare = 0.3f;

    // The reduction for one overshoot (level minus threshold).
    [[gnu::always_inline]] static inline float reductionDb(float overshootDb, const Shape& shape)
    {
        return segmentsOrdered(shape) ? orderedReductionDb(overshootDb, shape)
                                      : allSegmentsReductionDb(overshootDb, shape);
    }

    // reductionsDb[i] = reductionDb(levelsDb[i] − thresholdsDb[i]), bit for bit, eight or four
    // at a time where SimdLevel allows.
    static void reductionsDb(const float* levelsDb, const float* thresholdsDb, float* reductionsDb,
                             int numSamples, const Shape& shape);

    [[gnu::always_inline]] static inline bool segmentsOrdered(const Shape& shape)
    {
        return 0.0f <= shape.offset2Db && shape.offset2Db <= shape.offset3Db;
    }

    [[gnu::always_inline]] static inline float knee(float overshootDb, const Shape& shape)
    {
        return belowKnee(overshootDb, shape) ? 0.0f : kneeFromBottom(overshootDb, shape);
    }

    // Every segment evaluated.
    [[gnu::always_inline]] static inline float allSegmentsReductionDb(float overshootDb,
                                                                      const Shape& shape)
    {
        const float g1 = knee(overshootDb, shape);
        const float g2 = knee(overshootDb - shape.offset2Db - laterSegmentShare * g1, shape);
        const float g3 = knee(overshootDb - shape.offset3Db - laterSegmentShare * (g1 + g2), shape);
        return g1 + g2 + g3;
    }

    // The same sum when 0 <= offset2Db <= offset3Db. Then a segment that gives nothing leaves
    // every later segment's input at or below its own (float subtraction is monotonic), so the
    // later segments give nothing either and are not evaluated; the sum is unchanged, bit for bit.
    [[gnu::always_inline]] static inline float orderedReductionDb(float overshootDb,
                                                                  const Shape& shape)
    {
        if (belowKnee(overshootDb, shape))
            return 0.0f;
        const float g1 = kneeFromBottom(overshootDb, shape);

        const float secondInputDb = overshootDb - shape.offset2Db - laterSegmentShare * g1;
        if (belowKnee(secondInputDb, shape))
            return g1 + 0.0f;
        const float g2 = kneeFromBottom(secondInputDb, shape);

        const float g3 = knee(overshootDb - shape.offset3Db - laterSegmentShare * (g1 + g2), shape);
        return g1 + g2 + g3;
    }

private:
    [[gnu::always_inline]] static inline bool belowKnee(float overshootDb, const Shape& shape)
    {
        return !(overshootDb >= -shape.halfWidthDb); // NaN counts as below
    }

    // The knee for an overshoot at or above its lower end.
    [[gnu::always_inline]] static inline float kneeFromBottom(float overshootDb, const Shape& shape)
    {
        if (overshootDb > shape.halfWidthDb)
            return shape.slope * overshootDb;

        const float intoKneeDb = overshootDb + shape.halfWidthDb;
        return shape.slope * (intoKneeDb * intoKneeDb) / (2.0f * shape.widthDb);
    }
};
