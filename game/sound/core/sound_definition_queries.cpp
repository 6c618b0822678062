/*
 * Runs a definition's collection step and copies the words it gathers to the caller's guest
 * memory. The definition is reached through a slot and its type decides whether anything is
 * collected. The words gather in a temporary collection on the guest stack, whose array is
 * released before the return.
 */
#include "game/sound/core/sound_definition_queries.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_node_collect.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportType = 22;
// Types whose bit is set collect nothing: 0, 2, 3, 8, 10, 11 and 12.
constexpr uint32_t kNoCollectTypes = 0x1D0D;

// The definition a caller's slot holds, 0 when the slot or the definition is not in memory.
uint32_t DefinitionAt(uint32_t slot) {
  const auto* held = core::GuestRecordOrNull<be<uint32_t>>(slot);
  if (held == nullptr) return 0;
  const uint32_t definition = *held;
  return core::GuestRecordOrNull<SoundDefinitionHead>(definition) == nullptr ? 0 : definition;
}

}  // namespace

uint32_t SoundDefEnumerate(uint32_t definition_slot, uint32_t max, uint32_t out_words, uint32_t out_count) {
  const uint32_t definition = DefinitionAt(definition_slot);
  // The 0 stands in when there is no definition to read; the next test rejects that case before
  // the type is used.
  const uint32_t type = definition == 0 ? 0 : uint32_t(GuestRef<SoundDefinitionHead>(definition).type);
  if (definition == 0 || type > 12) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound definition {:08X}: nothing to enumerate", definition);
    SoundSlotFlagSettle(kReportType);
    return 0;
  }
  // The range test above must come first, since shifting a 32-bit value by 32 or more is
  // undefined. Type 3 tests 0x8, which is set, and returns; type 5 tests 0x20, which is clear, and
  // goes on.
  if ((kNoCollectTypes & (1u << type)) != 0) return 0;
  bridge::GuestStackFrame frame;
  const auto collection = frame.Local<SoundCollection>();
  *collection = SoundCollection{};
  // With no node the collection stays empty, so a total of 0 is still stored and the result is 0.
  const uint32_t node = SoundActionWord8(definition_slot);
  const uint32_t result = node == 0 ? 0 : uint32_t(SoundNodeCollect(node, collection.address()));
  const uint32_t words = collection.address() + uint32_t(offsetof(SoundCollection, words));
  const uint32_t total = collection->words.count;
  for (uint32_t i = 0; i < max && i < total; ++i) {
    // Stops the address from wrapping: from 0xFFFFFFF8 the limit is 1, so words 0 and 1 pass and
    // word 2, which would land at 0, is refused.
    auto* out = i > (UINT32_MAX - out_words) / 4 ? nullptr : core::GuestRecordOrNull<be<uint32_t>>(out_words + i * 4);
    if (out == nullptr) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound definition {:08X}: its words do not fit at {:08X}", definition,
                     out_words);
      break;
    }
    *out = GuestRef<be<uint32_t>>(SoundArrayAt4(words, i));
  }
  // The full total is stored even when fewer words were copied: with max 4 and 10 collected, the
  // caller gets 4 words and a count of 10.
  if (auto* count = core::GuestRecordOrNull<be<uint32_t>>(out_count); count != nullptr) *count = total;
  SoundArrayRelease(words);
  return result;
}

}  // namespace tarn::sound
