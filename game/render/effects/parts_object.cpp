#include "game/render/effects/parts_object.h"

#include <cmath>

#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"
#include "game/render/resources/font_load.h"

namespace tarn::render {

namespace {

using core::GuestRef;

PartsObject& Object(uint32_t object) { return GuestRef<PartsObject>(object); }
PartRecord& Part(uint32_t part) { return GuestRef<PartRecord>(part); }

void ResetPart(PartRecord& p) {
  p.flags = 0;
  p.kind = 0;
  p.target = 0;
  p.owner_transform = 0;
  // +16 to +32 zero, +36 to +48 one: the direction's last component is the first one.
  for (auto& f : p.offset) f = kPartVectorZero;
  p.direction[0] = kPartVectorZero;
  p.direction[1] = kPartVectorZero;
  p.direction[2] = kPartVectorOne;
  for (auto& f : p.third) f = kPartVectorOne;
  p.flags = p.flags & ~PartRecordFlags::kWantsBlock;
}

// The game clock's seconds truncated toward zero.
int64_t StartStamp() {
  const uint32_t clock = *core::g_game_clock;
  if (clock == 0) return 0;
  const double seconds = GuestRef<core::GameClock>(clock).accumulated_seconds;
  if (!(std::fabs(seconds) < 9.0e18)) return 0;
  return int64_t(seconds);
}

}  // namespace

uint32_t PartsObjectCreate(uint8_t count, uint32_t) {
  const uint32_t object = core::NewLocked(kPartsObjectHeaderSize + uint32_t(sizeof(PartRecord)) * count);
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PartsObjectCreate: no room for {} parts", count);
    return 0;
  }
  PartsObject& o = Object(object);
  o.flags = 0;
  o.holder = 0;
  o.owner_transform = 0;
  const uint64_t stamp = uint64_t(StartStamp());
  o.start_high = uint32_t(stamp >> 32);
  o.start_low = uint32_t(stamp);
  o.suspended = 0;
  o.settings = kPartsObjectInitialSettings;
  o.part_count = count;
  for (uint32_t i = 0; i < count; ++i) ResetPart(Part(PartsObjectPart(object, i)));
  return object;
}

void PartsPropagateWord(uint32_t object, uint32_t transform) {
  PartsObject& o = Object(object);
  o.flags = uint16_t(o.flags | PartsObjectFlagBits::kFullMatrix);
  o.owner_transform = transform;
  for (uint32_t i = 0; i < o.part_count; ++i) {
    PartRecord& p = Part(PartsObjectPart(object, i));
    p.owner_transform = uint32_t(o.owner_transform);
    p.flags = p.flags | PartRecordFlags::kFullMatrix;
  }
}

void PartsObjectPartRead(uint32_t part, uint32_t word, uint32_t object, uint32_t) {
  PartRecord& p = Part(part);
  ResetPart(p);
  core::LoadStream s = core::LoadStream::Open();
  p.kind = s.U32();
  p.id = s.U32();
  for (auto& f : p.offset) f = s.F32();
  for (auto& f : p.direction) f = s.F32();
  for (auto& f : p.third) f = s.F32();
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem:
      // The particle system's definition id; the system itself comes with the effect system.
      core::LeastFormCallRecord("ParticleSystemLoad", part, s.Id(), word);
      break;
    case PartKind::kPoint:
      p.target = core::NewLocked(kPartPointRecordBytes);
      break;
    case PartKind::kLoadedRecord:
    case PartKind::kHistory:
      // Their kind data has a length only their readers know: nothing after it can be read.
      core::LeastFormCallRecord("PartsObjectPartRead", part, p.kind, object);
      s.End("a part whose kind data is not read yet");
      break;
    default:
      break;
  }
  s.Commit();
}

void RenderNodeDelete(uint32_t object, uint32_t owner) {
  PartsObject& o = Object(object);
  for (uint32_t i = 0; i < o.part_count; ++i) {
    PartRecord& p = Part(PartsObjectPart(object, i));
    const uint32_t target = p.target;
    if (target == 0) continue;
    switch (uint32_t(p.kind)) {
      case PartKind::kPoint:
        core::HeapFreeLocked(target);
        break;
      case PartKind::kParticleSystem:
      case PartKind::kLoadedRecord:
      case PartKind::kHistory:
        core::LeastFormCallRecord("PartsObjectDestroyParts", target, p.kind, owner);
        break;
      default:
        break;
    }
    p.target = 0;
  }
  if (const uint32_t holder = o.holder; holder != 0) PartsObjectHolderRelease(holder);
  core::HeapFreeLocked(object);
}

}  // namespace tarn::render
