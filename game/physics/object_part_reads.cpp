#include "game/physics/object_part_reads.h"

#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"

namespace tarn::physics {

uint32_t TubeMeshReadForObject(uint32_t creation_argument, uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t first = s.U16();
  const uint8_t second = s.U8();
  s.Commit();
  core::LeastFormCallRecord("TubeMeshReadForObject", creation_argument, object, uint32_t(first) << 8 | second);
  return 0;
}

}  // namespace tarn::physics
