/*
 * Turns an object's pending contacts into channel sends. The world walk hands each untagged object
 * of its lists to the visit, which checks the object's flags, goes through its contact list and
 * stages the parameters for each usable contact before sending. Parameter slots and the one-object
 * list are shared storage that the next contact overwrites, so staging and sending must stay
 * paired. The list is emptied only after the whole loop.
 */
#include "game/script/contact_sends.h"

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_services.h"
#include "game/script/channel_table.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"

namespace tarn::script {

namespace {

using core::GuestRef;

// The one-object list that a contact send addresses.
bridge::PlacedGuestGlobal<be<uint32_t>> g_contact_send_list{"script.contact_send_list"};

// The other object's first data block and its size raised to whole words, in the first slot of
// the channel's parameter block; false when the channel has no block.
bool StageContact(uint32_t table, uint32_t channel, uint32_t other_set) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  const EventChannel& c = t.channels[channel];
  if (c.block_count == 0) return false;
  const uint16_t first = c.block_start;
  // The slot number comes from channel data, so it is bounded here before it indexes param_slots
  // below.
  if (first >= kParamSlotCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "channel {} names parameter slot {} past the {}; no contact send", channel, first,
                    kParamSlotCount);
    return false;
  }
  const ComponentSet& s = GuestRef<ComponentSet>(other_set);
  const uint32_t d = s.descriptors[0];
  const uint32_t size = d != 0 ? uint32_t(GuestRef<ComponentDescriptor>(d).data_size) : 0;
  t.param_slots[first].value[0] = uint32_t(s.data_blocks[0]);
  // Rounds up to a multiple of 4: 10 bytes become 12, 12 stay 12, and a missing descriptor's 0
  // stays 0.
  t.param_slots[first].value[1] = (size + 3) & ~3u;
  return true;
}

}  // namespace

void MessageObjectVisit(uint32_t object, uint32_t) {
  objects::GameObject& x = GuestRef<objects::GameObject>(object);
  if ((x.flags8 & objects::ObjectFlagBits::kContactsPending) == 0) return;
  if ((x.type & objects::ObjectTypeBits::kContactsEnabled) == 0) return;
  const uint32_t ext = x.ext;
  const uint32_t list = ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(ext).contacts) : 0;
  // Like the two exits above, this one leaves the pending flag set; only a visit that reaches the
  // list's end clears it.
  if (list == 0) return;
  const uint32_t table = *g_channel_table;
  const uint16_t n = objects::LockedVectorCount(list);
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t item = objects::LockedVectorItem(list, i);
    if (item == 0) continue;
    const ContactItem& contact = GuestRef<ContactItem>(item);
    const uint32_t other = contact.other;
    const uint32_t channel = contact.channel;
    if (other == 0 || (GuestRef<objects::GameObject>(other).type & objects::ObjectTypeBits::kComponentSet) == 0) {
      continue;
    }
    const uint32_t other_set = objects::GameObjectComponentSet(other);
    // A contact skipped here or above is not kept for a later pass, since the clear after the loop
    // drops the whole list.
    if (other_set == 0 || channel >= kChannelCount || table == 0) continue;
    if (!StageContact(table, channel, other_set)) continue;
    *g_contact_send_list = object;
    ChannelSendTo(table, channel, g_contact_send_list.address(), 1, 0);
  }
  objects::LockedVectorClear(list);
  if (objects::LockedVectorIsIdle(list)) {
    objects::GameObjectApplyTypeWord(object, GuestRef<objects::GameObject>(object).type &
                                                 ~objects::ObjectTypeBits::kContactsEnabled);
  }
  // Reads flags8 afresh, so other bits changed during the sends survive; only the pending bit is
  // dropped.
  objects::GameObject& after = GuestRef<objects::GameObject>(object);
  after.flags8 = uint8_t(after.flags8 & ~objects::ObjectFlagBits::kContactsPending);
}
TARN_GUEST_FUNCTION(MessageObjectVisit);

void ContactSendsVisitWorld() {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  for (uint32_t k = kFirstContactList; k < kContactListEnd; ++k) {
    const app::WorldListRecord& list = GuestRef<app::WorldRecord>(world).kind_lists[k];
    // Read once: the sends may run scripts that change the lists.
    const uint32_t data = list.data;
    const uint32_t count = list.count;
    if (data == 0) continue;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(data + 4 * i);
      // Each word is read when its turn comes, so an entry that an earlier send zeroed or tagged
      // in this array is passed over.
      if (object != 0 && (object & app::kWorldListTag) == 0) MessageObjectVisit(object, 0);
    }
  }
}

}  // namespace tarn::script
