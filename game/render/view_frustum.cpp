#include "game/render/view_frustum.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {
namespace {

// Entry i names the coordinate of the same axis on the other side of the box.
constexpr uint32_t kOppositeIndex[kBoxCoordinateCount] = {3, 4, 5, 0, 1, 2};

}  // namespace

uint32_t FrustumCreate() {
  uint32_t frustum = 0;
  {
    core::HeapLockScope lock;
    frustum = core::HeapNew(sizeof(ViewFrustum));
  }
  if (frustum == 0) return 0;
  ViewFrustum& f = core::GuestRef<ViewFrustum>(frustum);
  for (uint32_t i = 0; i < kBoxCoordinateCount; ++i) f.opposite_index[i] = kOppositeIndex[i];
  return frustum;
}

void ViewSetupMath(uint32_t frustum, uint32_t matrix) { core::LeastFormCallRecord("ViewSetupMath", frustum, matrix); }

void FrustumVertexMasksBuild(uint32_t frustum) { core::LeastFormCallRecord("FrustumVertexMasksBuild", frustum); }

void Matrix44InverseOrIdentity(math::Matrix44* out, const math::Matrix44* in) {
  core::LeastFormCallRecord("Matrix44InverseOrIdentity", 0);
  *out = *in;
}

}  // namespace tarn::render
