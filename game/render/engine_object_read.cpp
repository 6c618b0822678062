/*
 * Both readers consume one engine-object block from the load stream through a shared helper, which
 * returns the block's id and copies the fields out only for a destination other than 0.
 */
#include "game/render/engine_object_read.h"

#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"

namespace tarn::render {

namespace {

uint32_t BlockRead(uint32_t destination) {
  core::LoadStream s = core::LoadStream::Open();
  EngineObjectData d{};
  d.word0 = s.U32();
  d.half4 = s.U16();
  d.byte6 = s.U8();
  d.byte7 = s.U8();
  d.byte8 = s.U8();
  const uint32_t id = s.Id();
  // Commit comes before the destination test, so a caller that stores nothing still moves past the
  // block.
  s.Commit();
  if (destination != 0) {
    EngineObjectData& out = core::GuestRef<EngineObjectData>(destination);
    out.word0 = d.word0;
    out.half4 = d.half4;
    out.byte6 = d.byte6;
    out.byte7 = d.byte7;
    out.byte8 = d.byte8;
  }
  return id;
}

}  // namespace

uint32_t EngineObjectDataRead(uint32_t destination, uint32_t object, uint32_t, uint32_t) {
  return BlockRead(destination);
}

void EngineObjectRead(uint32_t engine_object, uint32_t, uint32_t f, uint32_t m, uint32_t, uint32_t s) {
  BlockRead(0);
}

}  // namespace tarn::render
