/*
 * Connects script threads to event channels through links drawn from one fixed pool, and runs the
 * linked states when a channel is broadcast. A link in use sits on two chains, its channel's and
 * its object's component set's; a free one is threaded through channel_next. Broadcasts and
 * targeted sends open a level, walk the channel's chain and dispatch the links they accept.
 * Freeing a link moves the cursors of open levels past it, so a state may unsubscribe during a
 * walk. Dispatches count their own levels, separate from the broadcast levels, to pass state
 * changes to outer runs of the same thread.
 */
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"

namespace tarn::script {

// Holds the table's guest address; while it is 0, subscribing and unsubscribing do nothing.
bridge::PlacedGuestGlobal<be<uint32_t>> g_channel_table{"script.channel_table"};

namespace {

using core::GuestRef;

// Links are named by 16-bit indexes in guest memory: one outside the pool ends a walk.
bool ValidLink(uint16_t k) { return k < kChannelLinkCount; }

// Does not check k: EntryLookup and ChannelDispatch compare it with entry_count first.
ComponentEntry& Entry(uint32_t set, uint32_t k) { return GuestRef<ComponentEntry>(set + ComponentSetBytes(k)); }

// The first present entry of set whose component holds the descriptor's class; the set's
// entry count when there is none.
uint8_t EntryLookup(uint32_t set, uint32_t descriptor) {
  const ComponentSet& s = GuestRef<ComponentSet>(set);
  const uint8_t c = ByteListIndexOf(set, descriptor);
  if (c >= kMaxComponents || c >= s.component_count) return s.entry_count;
  // Entries are matched by descriptor word, not by index c, so an entry on another component with
  // the same descriptor also counts.
  const uint32_t cls = s.descriptors[c];
  // entry_mask has a bit for the first 16 entries only.
  constexpr uint8_t kMaskedEntries = 8 * sizeof(uint16_t);
  for (uint8_t i = 0; i < s.entry_count && i < kMaskedEntries; ++i) {
    // With entry_mask 0x0005 only entries 0 and 2 are considered.
    if (((uint32_t(s.entry_mask) >> i) & 1) == 0) continue;
    const uint8_t component = Entry(set, i).component;
    if (component < kMaxComponents && s.descriptors[component] == cls) return i;
  }
  return s.entry_count;
}

// The declared channel's entry, or null (logged) for a number past the table.
EventChannel* DeclaredChannel(ChannelTable& t, uint32_t channel, const char* what) {
  if (channel >= kChannelCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "{} channel {}: there are {} channels", what, channel, kChannelCount);
    return nullptr;
  }
  EventChannel& c = t.channels[channel];
  // An undeclared channel gives null without a log line, so callers can choose whether that
  // deserves one.
  return (c.channel_flags & ChannelFlags::kDeclared) ? &c : nullptr;
}

// Opens broadcast level depth + 1 for the channel; -1 (logged) past the levels.
int32_t EnterBroadcast(ChannelTable& t, uint32_t channel) {
  // The table is initialised with depth 0, so the outermost broadcast runs at level 1.
  const int32_t d = t.broadcast_depth + 1;
  if (d < 0 || d >= int32_t(kChannelLevelCount)) {
    ORVIX_LOG_ERROR(ScriptLog(), "broadcast of channel {} nested {} deep: not sent", channel, d + 1);
    return -1;
  }
  t.broadcast_depth = int8_t(d);
  t.broadcast_channel[d] = channel;
  t.release_pending[d] = 0;
  return d;
}

// Closes level d; a release the channel's broadcast held back runs now, once the level is gone
// (while it is open the release would only be held back again).
void LeaveBroadcast(uint32_t table, int32_t d) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  // ChannelRelease marks the outermost level broadcasting the channel, so a held release waits
  // until the last walk over that channel has ended.
  const uint32_t channel = t.broadcast_channel[d];
  const bool release = t.release_pending[d] != 0;
  t.broadcast_depth = int8_t(d - 1);
  if (release) ChannelRelease(table, channel);
}

// Visits the channel's links from its head at level d; visit decides, for each link, whether it
// is dispatched. Each step reads the cursor again: the dispatched state may free links.
template <typename Visit>
void WalkChannel(uint32_t table, int32_t d, uint16_t head, Visit visit) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  uint16_t h = head;
  for (uint32_t steps = 0; ValidLink(h); ++steps) {
    // A sound chain cannot hold more links than the pool, so reaching this count means a loop.
    if (steps == kChannelLinkCount) {
      ORVIX_LOG_ERROR(ScriptLog(), "channel {}'s links go round: the broadcast ends", uint32_t(t.broadcast_channel[d]));
      return;
    }
    const ChannelLink& l = t.links[h];
    // The cursor is stored before the dispatch so that ChannelLinkFree can correct it. On a chain
    // 5, 9, 2 the cursor is 9 while link 5 runs; if that state frees link 9, the cursor becomes 2
    // and the walk goes on there. Links subscribed meanwhile go in at the head, behind the walk.
    t.level_cursor[d] = uint16_t(l.channel_next);
    if (visit(l)) ChannelDispatch(table, ChannelLinkAddress(table, h));
    h = t.level_cursor[d];
  }
}

}  // namespace

void ChannelLinkFree(uint32_t table, uint32_t link) {
  if (link == 0) return;
  ChannelTable& t = GuestRef<ChannelTable>(table);
  ChannelLink& l = GuestRef<ChannelLink>(link);
  // A zero object marks a link already in the pool; returning here keeps a second free from
  // putting it on the free list twice.
  if (l.object == 0) return;
  const uint16_t k = uint16_t((link - ChannelLinkAddress(table, 0)) / sizeof(ChannelLink));
  // This must come before channel_next is reused for the free list, or an open walk would wander
  // into free links.
  for (int32_t d = 0; d <= t.broadcast_depth && d < int32_t(kChannelLevelCount); ++d) {
    if (t.level_cursor[d] == k) t.level_cursor[d] = uint16_t(l.channel_next);
  }
  // kChainFirst means no link precedes this one, so the channel's head is what has to move on.
  if (l.channel_prev == kChainFirst) {
    if (l.channel < kChannelCount) t.channels[l.channel].link_head = uint16_t(l.channel_next);
  } else if (ValidLink(l.channel_prev)) {
    t.links[l.channel_prev].channel_next = uint16_t(l.channel_next);
  }
  if (ValidLink(l.channel_next)) t.links[l.channel_next].channel_prev = uint16_t(l.channel_prev);
  // A link whose object has no set any more is off every chain a walk can reach: it still goes
  // back to the pool, which would otherwise lose it for good.
  if (const uint32_t set = objects::GameObjectComponentSet(l.object); set != 0) {
    if (l.set_prev == kChainFirst) {
      GuestRef<ComponentSet>(set).event_chain = uint16_t(l.set_next);
    } else if (ValidLink(l.set_prev)) {
      t.links[l.set_prev].set_next = uint16_t(l.set_next);
    }
    if (ValidLink(l.set_next)) t.links[l.set_next].set_prev = uint16_t(l.set_prev);
  }
  // The object is cleared only now because finding the set above depends on it.
  l.channel = kNoChannel;
  l.object = 0;
  l.channel_next = uint16_t(t.link_free_head);
  t.link_free_head = k;
}

// Frees the links on the set's chain and leaves the chain empty. Without a table there are no
// links to reach, and only the set's own word is reset.
void ChannelLinksDropSet(uint32_t set) {
  ComponentSet& s = GuestRef<ComponentSet>(set);
  const uint32_t table = *g_channel_table;
  if (s.event_chain == kNoChannelLink) return;
  if (table != 0) {
    const ChannelTable& t = GuestRef<ChannelTable>(table);
    uint16_t h = s.event_chain;
    // A chain longer than the pool goes round: the walk ends there.
    for (uint32_t steps = 0; ValidLink(h) && steps < kChannelLinkCount; ++steps) {
      const uint16_t next = t.links[h].set_next;
      ChannelLinkFree(table, ChannelLinkAddress(table, h));
      h = next;
    }
    // On a looping chain, links met again already have object 0, so ChannelLinkFree ignores them
    // until the step limit ends the walk.
    if (h != kChainEnd) {
      ORVIX_LOG_ERROR(ScriptLog(), "the channel links of set {:#x} end in link {:#x}, not at the chain's end", set, h);
    }
  }
  s.event_chain = kNoChannelLink;
}

void ChannelSubscribe(uint32_t object, uint32_t descriptor, uint32_t channel, uint8_t state) {
  const uint32_t table = *g_channel_table;
  if (table == 0) return;
  ChannelTable& t = GuestRef<ChannelTable>(table);
  EventChannel* c = DeclaredChannel(t, channel, "subscription to");
  // DeclaredChannel has already logged a number past the table; an undeclared channel is logged
  // below.
  if (c == nullptr && channel >= kChannelCount) return;
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (c == nullptr || set == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "object {:#x} is not subscribed to channel {}: {}", object, channel,
                    set == 0 ? "it has no component set" : "the channel is not declared");
    return;
  }
  ComponentSet& s = GuestRef<ComponentSet>(set);
  const uint8_t i = EntryLookup(set, descriptor);
  if (i == s.entry_count) {
    ORVIX_LOG_ERROR(ScriptLog(), "object {:#x} is not subscribed to channel {}: no thread runs class {:#x}", object,
                    channel, descriptor);
    return;
  }
  uint16_t h = c->link_head;
  for (uint32_t steps = 0; ValidLink(h) && steps < kChannelLinkCount; ++steps) {
    const ChannelLink& l = t.links[h];
    // Subscribing twice with the same object, entry and state adds nothing; the same thread with
    // another state gets a link of its own.
    if (l.object == object && l.state == state && l.entry == i) return;
    h = l.channel_next;
  }
  // Nothing has been changed up to here, so a full pool leaves both chains as they were.
  const uint16_t k = t.link_free_head;
  if (!ValidLink(k)) {
    ORVIX_LOG_ERROR(ScriptLog(), "object {:#x} is not subscribed to channel {}: all {} links are in use", object,
                    channel, kChannelLinkCount);
    return;
  }
  ChannelLink& l = t.links[k];
  // The pool head must advance before channel_next is overwritten. With pool head 7 followed by 8
  // and channel head 3, the pool head becomes 8, link 7 points to 3, and link 3 gets 7 as its
  // predecessor.
  t.link_free_head = uint16_t(l.channel_next);
  const uint16_t old_head = c->link_head;
  l.channel_prev = kChainFirst;
  l.channel_next = old_head;
  c->link_head = k;
  if (ValidLink(old_head)) t.links[old_head].channel_prev = k;
  l.object = object;
  l.state = state;
  l.entry = i;
  l.channel = uint16_t(channel);
  // The link also goes to the front of the set's chain, which ChannelLinksDropSet follows.
  const uint16_t old_first = s.event_chain;
  l.set_next = old_first;
  if (ValidLink(old_first)) t.links[old_first].set_prev = k;
  l.set_prev = kChainFirst;
  s.event_chain = k;
}

void ChannelUnsubscribe(uint32_t object, uint32_t descriptor, uint32_t channel, uint8_t state) {
  const uint32_t table = *g_channel_table;
  if (table == 0) return;
  ChannelTable& t = GuestRef<ChannelTable>(table);
  const EventChannel* c = DeclaredChannel(t, channel, "unsubscription from");
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (c == nullptr || set == 0) return;
  const uint8_t i = EntryLookup(set, descriptor);
  uint16_t h = c->link_head;
  for (uint32_t steps = 0; ValidLink(h) && steps < kChannelLinkCount; ++steps) {
    const ChannelLink& l = t.links[h];
    // Read before the free, which points channel_next into the pool's free list.
    const uint16_t next = l.channel_next;
    if (l.object == object && l.state == state && l.entry == i) ChannelLinkFree(table, ChannelLinkAddress(table, h));
    h = next;
  }
}

void ChannelBroadcast(uint32_t table, uint32_t channel, uint8_t active_only) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  const EventChannel* c = DeclaredChannel(t, channel, "broadcast on");
  if (c == nullptr) return;
  const int32_t d = EnterBroadcast(t, channel);
  // No level was opened, so LeaveBroadcast must not run: it would close an outer one.
  if (d < 0) return;
  WalkChannel(table, d, c->link_head, [active_only](const ChannelLink& l) {
    // Tested just before each dispatch, so an object that an earlier state in this walk made
    // inactive is skipped.
    return active_only == 0 || ObjectFlagTest(l.object, kObjectActive) != 0;
  });
  LeaveBroadcast(table, d);
}

// Dispatches the channel's links whose object is among the count 32-bit words at list. The order
// is the channel's, not the list's, and listed objects without a link get nothing.
void ChannelSendTo(uint32_t table, uint32_t channel, uint32_t list, uint8_t count, uint8_t active_only) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  const EventChannel* c = DeclaredChannel(t, channel, "send on");
  if (c == nullptr) return;
  const int32_t d = EnterBroadcast(t, channel);
  if (d < 0) return;
  WalkChannel(table, d, c->link_head, [list, count, active_only](const ChannelLink& l) {
    for (uint32_t j = 0; j < count; ++j) {
      if (GuestRef<be<uint32_t>>(list + 4 * j) != l.object) continue;
      if (active_only != 0 && ObjectFlagTest(l.object, kObjectActive) == 0) continue;
      // The first match settles it, so an object listed twice still has each link dispatched once.
      return true;
    }
    return false;
  });
  LeaveBroadcast(table, d);
}

void ChannelDispatch(uint32_t table, uint32_t link) {
  ChannelTable& t = GuestRef<ChannelTable>(table);
  const ChannelLink& l = GuestRef<ChannelLink>(link);
  // Copied out because the state run may free this link, and the object and entry are needed
  // afterwards.
  const uint32_t object = l.object;
  const uint8_t i = l.entry;
  const uint8_t state = l.state;
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (object == 0 || set == 0 || i >= GuestRef<ComponentSet>(set).entry_count) {
    ORVIX_LOG_ERROR(ScriptLog(), "channel link {:#x} names entry {} of object {:#x}, which has no such thread", link, i,
                    object);
    return;
  }
  const int32_t b = t.dispatch_depth + 1;
  if (b < 0 || b >= int32_t(kChannelLevelCount)) {
    ORVIX_LOG_ERROR(ScriptLog(), "dispatch to object {:#x} nested {} deep: not run", object, b + 1);
    return;
  }
  t.dispatch_depth = int8_t(b);
  // Both start equal, so a difference after the call shows that the thread's state was changed
  // during the run.
  t.state_before[b] = t.state_now[b] = Entry(set, i).state;
  t.cancel_wait[b] = 0;
  // The set and entry identify the thread, letting a nested dispatch recognise outer levels
  // running the same one.
  t.level_set[b] = set;
  t.level_entry[b] = i;
  ScriptCallState(*kGameSingleton, object, set, i, state);
  // The level is read back from the table, and one outside the arrays ends the dispatch before
  // they are indexed.
  const int32_t u = t.dispatch_depth;
  if (u < 0 || u >= int32_t(kChannelLevelCount)) return;
  if (t.state_now[u] != t.state_before[u]) {
    // Outer levels write their own state_now on return. If level 1 entered in state 3 and level 2
    // moved the same thread to 5, level 1 must hold 5 too, or it would put 3 back.
    for (int32_t j = 0; j < u; ++j) {
      if (t.level_set[j] != t.level_set[u] || t.level_entry[j] != t.level_entry[u]) continue;
      t.cancel_wait[j] = t.cancel_wait[u];
      t.state_now[j] = t.state_now[u];
    }
  }
  // The state run may have taken the set from the object: then there is no entry to leave it in.
  if (objects::GameObjectComponentSet(object) == set) {
    ComponentEntry& e = Entry(set, i);
    // The wait is dropped only when a cancel was recorded and the entry word is below 0x8000;
    // other words stay untouched.
    if (t.cancel_wait[u] != 0 && e.entry_word < 0x8000) {
      e.slot_byte = uint8_t(e.slot_byte | EntrySlotByte::kNoSlot);
      e.entry_word = kEntryNotWaiting;
    }
    // Without a change, state_now is still the state read before the call, so running the link's
    // state does not itself move the thread to it.
    e.state = t.state_now[u];
  }
  t.dispatch_depth = int8_t(u - 1);
}

// Gives exactly 1 or 0, not the masked bits: flags8 0x06 with mask 0x04 gives 1. Object 0 gives 0.
uint8_t ObjectFlagTest(uint32_t object, uint8_t mask) {
  return object != 0 && (GuestRef<objects::GameObject>(object).flags8 & mask) != 0 ? 1 : 0;
}

}  // namespace tarn::script
