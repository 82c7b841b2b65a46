#include "dynamics/GainComputer.h"

#include "numeric/Lanes.h"

namespace
{
#define QUANDREL_LANE_KERNELS "dynamics/GainComputerLanes.inl"
#include "numeric/LanesForEachTarget.inl"
} // namespace

// Eight or four lanes at a time where SimdLevel allows; the rest by reductionDb, which gives
// each lane's sum with fewer operations (it skips the segments that give nothing).
void GainComputer::reductionsDb(const float* levelsDb, const float* thresholdsDb,
                                float* reductionsDb, int numSamples, const Shape& shape)
{
    const SimdLevel::Level level = SimdLevel::current();
    int i = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        i = avx2::reductionSteps<Avx2Lanes>(levelsDb, thresholdsDb, reductionsDb, i, numSamples,
                                            shape);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        i = baseline::reductionSteps<Sse2Lanes>(levelsDb, thresholdsDb, reductionsDb, i, numSamples,
                                                shape);
#endif
    for (; i < numSamples; ++i)
        reductionsDb[i] = reductionDb(levelsDb[i] - thresholdsDb[i], shape);
}
