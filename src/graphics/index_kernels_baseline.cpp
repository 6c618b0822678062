/*
 * Builds the kernel table for the baseline instruction set and picks, on first use, the table
 * callers are given.
 */
#include "index_kernels_impl.h"

namespace orvix::graphics {

const IndexKernels kBaselineIndexKernels = MakeIndexKernels();

const IndexKernels& ActiveIndexKernels() {
#if defined(__x86_64__)
  static const IndexKernels& kernels =
      __builtin_cpu_supports("avx2") ? kAvx2IndexKernels : kBaselineIndexKernels;
  return kernels;
#else
  return kBaselineIndexKernels;
#endif
}

}  // namespace orvix::graphics
