/*
 * Builds each record as one stream with two cursors, the count in the bytes telling how many ids
 * belong to it.
 */
#include "tools/level_records/anim_sequence_records.h"

namespace tarn::tools {

namespace {

constexpr uint32_t kSequenceHeaderGap = 6;

// A set count wins even when it is 0 or disagrees with the contents.
uint8_t CountOf(const std::optional<uint8_t>& set, size_t n) { return set ? *set : uint8_t(n); }

}  // namespace

MaterialStream WriteAnimSequencePart(const AnimSequencePartDesc& d) {
  MaterialStream s;
  s.U8(CountOf(d.step_count, d.steps.size())).U8(d.header_byte);
  for (uint32_t i = 0; i < kSequenceHeaderGap; ++i) s.U8(0);
  s.U32(d.mask0).U32(d.mask1);
  for (const AnimSequencePartStepDesc& step : d.steps) {
    s.U8(step.repeat).U8(step.step_byte).U8(step.next).U8(0);
    // One id per step, in step order, pairs each clip with its four bytes.
    s.words.push_back(step.clip_id);
  }
  return s;
}

MaterialStream WriteAnimSequence(const AnimSequenceDesc& d) {
  MaterialStream s;
  s.U8(CountOf(d.part_count, d.part_ids.size())).U8(d.header_byte).U16(d.value);
  s.words = d.part_ids;
  return s;
}

}  // namespace tarn::tools
