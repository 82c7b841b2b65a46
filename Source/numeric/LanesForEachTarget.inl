// Includes the kernel template file that QUANDREL_LANE_KERNELS names (a quoted path) once in
// namespace `baseline`, for the scalar and SSE2 lane types, and, where AVX2 kernels are built,
// once in namespace `avx2` with every function compiled for AVX2 (see numeric/Lanes.h). Include
// it inside an unnamed namespace, after numeric/Lanes.h.

namespace baseline
{
#include QUANDREL_LANE_KERNELS
} // namespace baseline

#if QUANDREL_AVX2_KERNELS
QUANDREL_BEGIN_AVX2
namespace avx2
{
#include QUANDREL_LANE_KERNELS
} // namespace avx2
QUANDREL_END_AVX2
#endif

#undef QUANDREL_LANE_KERNELS
