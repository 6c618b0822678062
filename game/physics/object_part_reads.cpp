/*
 * Runs the instance data reader on a newly opened load stream, which is committed even when the
 * reader returns 0.
 */
#include "game/physics/object_part_reads.h"

#include "game/core/load_stream.h"
#include "game/physics/instance_data.h"

namespace tarn::physics {

uint32_t TubeMeshReadForObject(uint32_t, uint32_t) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t data = InstanceDataRead(s);
  s.Commit();
  return data;
}

}  // namespace tarn::physics
