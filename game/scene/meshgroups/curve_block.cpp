/*
 * Treats the five curves of a block as one unit. CurveBlockCurves turns a block's address into the
 * five curve addresses, and freeing, copying and reading loop over that list. Its order is also
 * the order in the load stream, so changing it would change how stored blocks are read.
 */
#include "game/scene/meshgroups/curve_block.h"

#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_storage.h"

namespace tarn::scene {

// The order differs from memory, where the single curve comes first: the offsets are 12, 20, 4, 28
// and 36.
void CurveBlockCurves(uint32_t block, uint32_t (&out)[kCurveBlockCurves]) {
  out[0] = block + uint32_t(offsetof(CurveBlock, pair_a));
  out[1] = out[0] + uint32_t(sizeof(math::CurveRecord));
  out[2] = block + uint32_t(offsetof(CurveBlock, curve));
  out[3] = block + uint32_t(offsetof(CurveBlock, pair_b));
  out[4] = out[3] + uint32_t(sizeof(math::CurveRecord));
}

void CurveBlockFree(uint32_t block) {
  uint32_t curves[kCurveBlockCurves];
  CurveBlockCurves(block, curves);
  for (uint32_t curve : curves) math::CurveFreeData(curve);
}

void CurveBlockCopy(uint32_t destination, uint32_t source) {
  CurveBlock& d = core::GuestRef<CurveBlock>(destination);
  const CurveBlock& s = core::GuestRef<CurveBlock>(source);
  // The two leading bytes of the destination are left as they are.
  d.byte_a = s.byte_a;
  d.byte_b = s.byte_b;
  uint32_t to[kCurveBlockCurves], from[kCurveBlockCurves];
  CurveBlockCurves(destination, to);
  CurveBlockCurves(source, from);
  for (uint32_t i = 0; i < kCurveBlockCurves; ++i) math::CurveCopy(to[i], from[i]);
}

void CurveBlockRead(uint32_t block) {
  CurveBlock& b = core::GuestRef<CurveBlock>(block);
  core::LoadStream s = core::LoadStream::Open();
  b.byte_a = s.U8();
  b.byte_b = s.U8();
  // Committed first, so that the curve reader starts behind the two bytes.
  s.Commit();
  uint32_t curves[kCurveBlockCurves];
  CurveBlockCurves(block, curves);
  for (uint32_t curve : curves) math::CurveReadFromStream(curve, 0);
}

}  // namespace tarn::scene
