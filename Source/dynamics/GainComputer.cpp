#include "dynamics/GainComputer.h"

#include "numeric/SimdLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUANDREL_AVX2_KERNELS
#include <immintrin.h>
#endif

// The vector paths evaluate all three segments in every lane and select each knee's branch by
// mask, with the scalar operations in the scalar order: the same sum as reductionDb, bit for bit.
namespace
{
#if defined(__SSE2__)
struct ShapeSse2
{
    explicit ShapeSse2(const GainComputer::Shape& shape)
        : slope(_mm_set1_ps(shape.slope)), halfWidth(_mm_set1_ps(shape.halfWidthDb)),
          minusHalfWidth(_mm_set1_ps(-shape.halfWidthDb)),
          doubleWidth(_mm_set1_ps(2.0f * shape.widthDb)), offset2(_mm_set1_ps(shape.offset2Db)),
          offset3(_mm_set1_ps(shape.offset3Db)), share(_mm_set1_ps(GainComputer::laterSegmentShare))
    {
    }

    __m128 slope, halfWidth, minusHalfWidth, doubleWidth, offset2, offset3, share;
};

__m128 kneeSse2(__m128 overshoot, const ShapeSse2& s)
{
    const __m128 aboveBottom = _mm_cmpge_ps(overshoot, s.minusHalfWidth); // false for NaN
    const __m128 aboveTop = _mm_cmpgt_ps(overshoot, s.halfWidth);
    const __m128 into = _mm_add_ps(overshoot, s.halfWidth);
    const __m128 curve = _mm_div_ps(_mm_mul_ps(s.slope, _mm_mul_ps(into, into)), s.doubleWidth);
    const __m128 line = _mm_mul_ps(s.slope, overshoot);
    const __m128 fromBottom = _mm_or_ps(_mm_and_ps(aboveTop, line), _mm_andnot_ps(aboveTop, curve));
    return _mm_and_ps(aboveBottom, fromBottom);
}

__m128 reductionSse2(__m128 overshoot, const ShapeSse2& s)
{
    const __m128 g1 = kneeSse2(overshoot, s);
    const __m128 g2 =
        kneeSse2(_mm_sub_ps(_mm_sub_ps(overshoot, s.offset2), _mm_mul_ps(s.share, g1)), s);
    const __m128 g3 = kneeSse2(
        _mm_sub_ps(_mm_sub_ps(overshoot, s.offset3), _mm_mul_ps(s.share, _mm_add_ps(g1, g2))), s);
    return _mm_add_ps(_mm_add_ps(g1, g2), g3);
}
#endif

#if QUANDREL_AVX2_KERNELS
struct ShapeAvx2
{
    QUANDREL_TARGET_AVX2 explicit ShapeAvx2(const GainComputer::Shape& shape)
        : slope(_mm256_set1_ps(shape.slope)), halfWidth(_mm256_set1_ps(shape.halfWidthDb)),
          minusHalfWidth(_mm256_set1_ps(-shape.halfWidthDb)),
          doubleWidth(_mm256_set1_ps(2.0f * shape.widthDb)),
          offset2(_mm256_set1_ps(shape.offset2Db)), offset3(_mm256_set1_ps(shape.offset3Db)),
          share(_mm256_set1_ps(GainComputer::laterSegmentShare))
    {
    }

    __m256 slope, halfWidth, minusHalfWidth, doubleWidth, offset2, offset3, share;
};

QUANDREL_TARGET_AVX2 inline __m256 kneeAvx2(__m256 overshoot, const ShapeAvx2& s)
{
    const __m256 aboveBottom = _mm256_cmp_ps(overshoot, s.minusHalfWidth, _CMP_GE_OQ);
    const __m256 aboveTop = _mm256_cmp_ps(overshoot, s.halfWidth, _CMP_GT_OQ);
    const __m256 into = _mm256_add_ps(overshoot, s.halfWidth);
    const __m256 curve =
        _mm256_div_ps(_mm256_mul_ps(s.slope, _mm256_mul_ps(into, into)), s.doubleWidth);
    const __m256 line = _mm256_mul_ps(s.slope, overshoot);
    return _mm256_and_ps(aboveBottom, _mm256_blendv_ps(curve, line, aboveTop));
}

QUANDREL_TARGET_AVX2 inline __m256 reductionAvx2(__m256 overshoot, const ShapeAvx2& s)
{
    const __m256 g1 = kneeAvx2(overshoot, s);
    const __m256 g2 =
        kneeAvx2(_mm256_sub_ps(_mm256_sub_ps(overshoot, s.offset2), _mm256_mul_ps(s.share, g1)), s);
    const __m256 g3 = kneeAvx2(_mm256_sub_ps(_mm256_sub_ps(overshoot, s.offset3),
                                             _mm256_mul_ps(s.share, _mm256_add_ps(g1, g2))),
                               s);
    return _mm256_add_ps(_mm256_add_ps(g1, g2), g3);
}

QUANDREL_TARGET_AVX2 int reductionsAvx2(const float* levelsDb, const float* thresholdsDb,
                                        float* reductionsDb, int numSamples,
                                        const GainComputer::Shape& shape)
{
    const ShapeAvx2 s(shape);
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 overshoot =
            _mm256_sub_ps(_mm256_loadu_ps(levelsDb + i), _mm256_loadu_ps(thresholdsDb + i));
        _mm256_storeu_ps(reductionsDb + i, reductionAvx2(overshoot, s));
    }
    return i;
}
#endif
} // namespace

void GainComputer::reductionsDb(const float* levelsDb, const float* thresholdsDb,
                                float* reductionsDb, int numSamples, const Shape& shape)
{
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = reductionsAvx2(levelsDb, thresholdsDb, reductionsDb, numSamples, shape);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
    {
        const ShapeSse2 s(shape);
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m128 overshoot =
                _mm_sub_ps(_mm_loadu_ps(levelsDb + i), _mm_loadu_ps(thresholdsDb + i));
            _mm_storeu_ps(reductionsDb + i, reductionSse2(overshoot, s));
        }
    }
#endif
    for (; i < numSamples; ++i)
        reductionsDb[i] = reductionDb(levelsDb[i] - thresholdsDb[i], shape);
}
