// The kernels built for AVX2 (this file alone is compiled with -mavx2, and everything it defines
// has internal linkage or is plain data, so that no AVX2 code is shared with other units).
#if !defined(__AVX2__)
#error "index_kernels_avx2.cpp must be compiled with -mavx2"
#endif
#include "index_kernels_impl.h"

namespace orvix::graphics {

const IndexKernels kAvx2IndexKernels = MakeIndexKernels();

}  // namespace orvix::graphics
