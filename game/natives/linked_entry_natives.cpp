/*
 * Reports the trigger events of the thread owner's body to the script. The three natives differ
 * only in the status bit they ask for; LinkedEntryCollect does the work, with argument 0 choosing
 * the trigger tag and argument 1 the form of the answer. The body, its event vector and the event
 * block are each checked for readability before they are used, and a failed check answers 0
 * without touching a result list.
 */
#include "game/natives/linked_entry_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/vectors.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/thread_arguments.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_body.h"
#include "game/physics/trigger_report.h"
#include "game/script/message_board.h"

namespace tarn::natives {
namespace {

using physics::TriggerEvent;

enum class Delivery { kObjects, kCount, kTag, kShapeEntry };

Delivery DeliveryOf(int32_t d) {
  switch (d) {
    case 1: return Delivery::kCount;
    case 2: return Delivery::kTag;
    case 3: return Delivery::kShapeEntry;
    // Unknown values land here too, as does -1, the reading of a missing argument.
    default: return Delivery::kObjects;
  }
}

// The owner's trigger event vector, 0 without one.
uint32_t OwnerEventVector() {
  const uint32_t body = OwnerLinkedBody();
  if (body == 0) return 0;
  const uint32_t vector = core::GuestRef<physics::PhysicsBody>(body).trigger_events;
  return GuestReadable(vector, sizeof(core::U32Vector)) ? vector : 0;
}

bool ListedObject(uint32_t object) {
  const script::MessageBoard& b = core::GuestRef<script::MessageBoard>(*script::g_message_board);
  // The count may be larger than the array, so it is clamped before the search.
  const uint32_t listed = b.gate_counts.objects < script::kResultObjectCapacity ? b.gate_counts.objects
                                                                                : script::kResultObjectCapacity;
  for (uint32_t k = 0; k < listed; ++k) {
    if (uint32_t(b.gate_values.objects[k]) == object) return true;
  }
  return false;
}

}  // namespace

uint32_t OwnerLinkedBody() {
  const uint32_t owner = ThreadOwner();
  if (!GuestReadable(owner, sizeof(objects::GameObject))) return 0;
  const objects::GameObject& o = Object(owner);
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) == 0 || !GuestReadable(o.physics, sizeof(physics::PhysicsBody))) {
    return 0;
  }
  // Only a body of kind 0 is accepted; any other kind counts as no body.
  return core::GuestRef<physics::PhysicsBody>(o.physics).kind == 0 ? uint32_t(o.physics) : 0;
}

uint32_t LinkedEntryCollect(uint8_t mode_bit) {
  const uint32_t vector = OwnerEventVector();
  if (vector == 0) return 0;
  const core::U32Vector& v = core::GuestRef<core::U32Vector>(vector);
  const int32_t count = v.count;
  if (count <= 0) return 0;
  // The size is worked out in 64 bits because a large count could wrap in 32 bits and pass the
  // range check with a small number. The whole block is checked once, so the loop reads entries
  // without further tests.
  if (uint64_t(uint32_t(count)) * sizeof(TriggerEvent) > UINT32_MAX ||
      !GuestReadable(v.data, uint32_t(count) * uint32_t(sizeof(TriggerEvent)))) {
    return 0;
  }
  const int32_t group = ThreadIntArg(0);
  const Delivery d = DeliveryOf(ThreadIntArg(1));
  uint32_t n = 0;
  // The limit applies to accepted events, not to those looked at.
  for (uint32_t i = 0; i < uint32_t(count) && n < kLinkedCollectLimit; ++i) {
    const TriggerEvent& e = core::GuestRef<TriggerEvent>(v.data + i * uint32_t(sizeof(TriggerEvent)));
    if ((e.status & mode_bit) == 0) continue;
    // A group of -1, which a missing argument also gives, accepts every trigger tag.
    if (group != -1 && e.trigger_tag != uint32_t(group)) continue;
    switch (d) {
      case Delivery::kObjects:
        // This continues the outer loop and skips ++n, so an object already listed is neither
        // stored again nor counted.
        if (ListedObject(e.object)) continue;
        ResultListStore(ResultList::kObjects, n, e.object);
        break;
      case Delivery::kTag:
        ResultListStore(ResultList::kWords, n, e.other_tag | (e.other_is_tag == 0 ? kLinkedKeyCodeBit : 0u));
        // The added bit marks a value that comes from something other than a tag.
        break;
      case Delivery::kShapeEntry:
        ResultListStore(ResultList::kWords, n, e.other_shape_entry);
        break;
      case Delivery::kCount:
        break;
    }
    ++n;
  }
  // The tag and shape entry forms already keep their first result in word 0, so a count there
  // would overwrite it. The other two forms store the count even when it is 0.
  if (d == Delivery::kObjects || d == Delivery::kCount) ResultListStore(ResultList::kWords, 0, n);
  return n > 0 ? 1 : 0;
}

uint32_t NativeCollectLinked1() { return LinkedEntryCollect(physics::TriggerStatus::kEnter); }
TARN_GUEST_FUNCTION(NativeCollectLinked1);

uint32_t NativeCollectLinked2() { return LinkedEntryCollect(physics::TriggerStatus::kLeave); }
TARN_GUEST_FUNCTION(NativeCollectLinked2);

uint32_t NativeCollectLinked4() { return LinkedEntryCollect(physics::TriggerStatus::kStay); }
TARN_GUEST_FUNCTION(NativeCollectLinked4);

}  // namespace tarn::natives
