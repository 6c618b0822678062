/*
 * Turns descriptions of animation sets and link records into material streams, with ids in the
 * stream's words and everything else in its bytes.
 */
#include "tools/anim_records/anim_record_writer.h"

namespace tarn::tools {

namespace {
constexpr uint32_t kSecondFlag = 0x2;
constexpr uint32_t kThirdFlag = 0x8;
}  // namespace

MaterialStream WriteAnimSet(const AnimSetDesc& d) {
  MaterialStream s;
  // A given count may disagree with the ids: 40 with two ids writes 40 but two words.
  s.U8(d.sequence_count.value_or(uint8_t(d.sequence_ids.size())));
  s.U16(d.value);
  s.U8(0);
  s.words = d.sequence_ids;
  return s;
}

MaterialStream WriteLinkRecord(const LinkRecordDesc& d) {
  MaterialStream s;
  s.words.push_back(d.first_id);
  for (const uint32_t w : d.words) s.U32(w);
  s.U32(d.flags);
  if ((d.flags & kSecondFlag) != 0) s.words.push_back(d.second_id);
  if ((d.flags & kThirdFlag) != 0) {
    s.U8(d.mode);
    s.words.push_back(d.third_id);
  }
  return s;
}

}  // namespace tarn::tools
