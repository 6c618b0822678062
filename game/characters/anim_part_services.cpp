#include "game/characters/anim_part_services.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

bool RunsOutAtOnce(const objects::AnimSequencePart& p) { return p.entry_count == 0 || p.length == 0; }

// Moves the state on by *t within the part: 1 while the part lasts, else 0 with the rest in *t.
uint8_t PartRun(const objects::AnimSequencePart& p, PartState& s, uint32_t t) {
  orvix::be<float>& time = GuestRef<orvix::be<float>>(t);
  const float end = float(p.length - 1);
  const float position = s.position;
  const float reached = position + float(time);
  if (reached < end) {
    s.position = reached;
    return 1;
  }
  time = float(time) - (end - position);
  s.position = end;
  return 0;
}

}  // namespace

uint8_t PartBegin(uint32_t part, uint32_t owner, uint32_t state, uint32_t t, uint32_t, uint32_t context,
                  uint32_t, uint32_t) {
  core::LeastFormCallRecord("PartBegin", part, owner, context);
  const objects::AnimSequencePart& p = GuestRef<objects::AnimSequencePart>(part);
  if (RunsOutAtOnce(p)) return 0;
  PartState& s = GuestRef<PartState>(state);
  s.position = 0.0f;
  return PartRun(p, s, t);
}

uint8_t PartStep(uint32_t part, uint32_t owner, uint32_t state, uint32_t t, uint32_t mode, uint32_t context,
                 uint32_t, uint32_t) {
  core::LeastFormCallRecord("PartStep", part, mode, context);
  (void)owner;
  const objects::AnimSequencePart& p = GuestRef<objects::AnimSequencePart>(part);
  if (RunsOutAtOnce(p)) return 0;
  PartState& s = GuestRef<PartState>(state);
  if (mode != 0) s.position = 0.0f;
  return PartRun(p, s, t);
}

void GcMarkAnimRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAnimRecord", record);
  core::GcVisitObject(record);
}

}  // namespace tarn::characters
