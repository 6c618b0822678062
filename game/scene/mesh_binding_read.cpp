/*
 * Moves the load stream past one stored mesh binding, so that the next read starts behind it; the
 * id ends up only in the call record.
 */
#include "game/scene/mesh_binding_read.h"

#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"

namespace tarn::scene {

namespace {
constexpr uint32_t kSkippedBytes = 4;
}  // namespace

void MeshBindingRead(uint32_t record, uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(kSkippedBytes);
  const uint32_t id = s.Id();
  s.Commit();
  core::LeastFormCallRecord("MeshBindingRead", record, object, id);
}

}  // namespace tarn::scene
