/*
 * Keeps a registry of handler pairs in a tree map under keys drawn from a counter, and calls
 * either handler of a pair by key. Adding refuses null handlers and pairs already present, then
 * stores the pair and hands back its key. Later calls, removals and membership tests go through
 * Find with that key. The tree header inside the registry is shared by all of these. A separate
 * routine at the end builds an item set that owns copies of its items.
 */
#include "game/sound/manager/sound_callback_registry.h"

#include <string>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/manager/sound_string.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Not issued by SoundCallbackRegistryAdd: reaching it makes the add fail, with the counter already
// moved on to 0.
constexpr uint32_t kLastKey = 0xFFFFFFFF;
constexpr uint32_t kItemBytes = 8;

// The registry's class table (its destructor is reached directly, not through it).
inline constexpr bridge::GuestGlobal<be<uint32_t>[2]> g_sound_list_object_class{0x820034D8};

// The header also serves as the tree's end node: a lookup that misses and a walk that runs out
// both arrive at it.
uint32_t Header(uint32_t registry) { return registry + uint32_t(offsetof(SoundCallbackRegistry, tree)); }
SoundCallbackElement& E(uint32_t node) { return GuestRef<SoundCallbackElement>(node); }

// The key's node, or 0.
uint32_t Find(uint32_t registry, uint32_t key) {
  const uint32_t node = SoundTreeFindKeyed(kSoundCallbackPairMap, Header(registry), key);
  return node == Header(registry) ? 0 : node;
}

// The key of a node already holding the pair, or none.
bool HasPair(uint32_t registry, uint32_t function, uint32_t user, uint32_t& key) {
  // The tree is ordered by key, so finding a pair takes a walk over the nodes. The count and the
  // test for 0 bound that walk, and key is left untouched when nothing matches.
  const uint32_t header = Header(registry);
  const uint32_t count = GuestRef<SoundTreeHeader>(header).count;
  uint32_t at = GuestRef<SoundTreeHeader>(header).leftmost;
  for (uint32_t n = 0; at != header && at != 0 && n < count; ++n, at = SoundTreeNext(at)) {
    if (E(at).function == function && E(at).user == user) {
      key = uint32_t(E(at).id);
      return true;
    }
  }
  return false;
}

// Reports a refusal with the key through a formatted engine string.
void ReportKey(const char* format, uint32_t key) __attribute__((format(printf, 1, 0)));
void ReportKey(const char* format, uint32_t key) {
  const uint32_t text = SoundHeapAlloc(sizeof(SoundString));
  // Without memory for the string the report is dropped; the caller's result does not depend on
  // it.
  if (text == 0) return;
  // The heap block is raw, so it must become an empty string before SoundPrintf writes to it.
  GuestRef<SoundString>(text) = SoundString{0, 0};
  SoundPrintf(text, format, key);
  std::string message;
  for (uint32_t at = SoundObjectOrDefault(text); GuestRef<char>(at) != 0; ++at) message += GuestRef<char>(at);
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: {}", message);
  // The string is emptied while its object still exists, since the text could not be reached
  // through it afterwards.
  SoundStringAssignText(text, 0);
  SoundHeapFree(text);
}

}  // namespace

void SoundListObjectCtor(uint32_t registry) {
  SoundCallbackRegistry& r = GuestRef<SoundCallbackRegistry>(registry);
  r.class_table = g_sound_list_object_class.address();
  SoundTreeHeaderInit(Header(registry));
  // The first key is 0, so 0 is a valid key and cannot stand for no registration.
  r.next_id = 0;
}

// Goes straight to the tree insert, without the null, duplicate pair and key checks of
// SoundCallbackRegistryAdd.
uint32_t SoundCallbackTableInsertUnique(uint32_t result, uint32_t registry, uint32_t triple) {
  return SoundTreeInsertUniqueKeyed(kSoundCallbackPairMap, result, Header(registry), triple);
}

uint32_t SoundCallbackRegistryAdd(uint32_t registry, uint32_t record, uint32_t id_out) {
  SoundCallbackRegistry& r = GuestRef<SoundCallbackRegistry>(registry);
  const SoundCallbackRecord& c = GuestRef<SoundCallbackRecord>(record);
  const uint32_t function = c.function, user = c.user;
  // Both words are handlers despite the second one's name: SoundCallbackRegistryCall invokes
  // function and SoundCallbackTableCallB invokes user.
  if (function == 0 || user == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: a pair {:08X}/{:08X} with a null handler", function, user);
    return kSoundFail;
  }
  uint32_t existing = 0;
  if (HasPair(registry, function, user, existing)) {
    ReportKey("callback pair already registered under key %u", existing);
    return kSoundFail;
  }
  // Remembered so that a failed insertion can put the counter back.
  const int32_t counter = r.next_id;
  uint32_t key = uint32_t(counter);
  r.next_id = int32_t(key + 1);
  // After the counter has wrapped, keys still registered are not issued again.
  for (uint32_t steps = 0; key != kLastKey && Find(registry, key) != 0 && steps <= r.tree.count; ++steps) {
    // With count keys registered, count + 1 different candidates must include a free one, which is
    // why the steps are bounded by the count. With keys 0 and 1 registered and the counter at 0,
    // the loop tries 0 and 1, settles on 2 and leaves the counter at 3.
    key = uint32_t(int32_t(r.next_id));
    r.next_id = int32_t(key + 1);
  }
  if (key == kLastKey || Find(registry, key) != 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: keys have run out");
    return kSoundFail;
  }
  const uint32_t element = SoundTreeElementAt(kSoundCallbackPairMap, Header(registry), key);
  if (element == 0) {
    r.next_id = counter;  // nothing was registered
    return kSoundFail;
  }
  // The tree returns the address of the element inside its node, while E expects the start of the
  // node.
  SoundCallbackElement& e = E(element - kSoundTreeElementOffset);
  e.function = function;
  e.user = user;
  // The key is written only on success; after a refusal the caller's word is unchanged.
  GuestRef<be<uint32_t>>(id_out) = key;
  return 0;
}

// The signed id is taken as an unsigned key, so keys from 0x80000000 up can be removed too. A
// removed key is not issued again until the counter comes round to it.
uint32_t SoundCallbackRegistryRemove(uint32_t registry, int32_t id) {
  const uint32_t node = Find(registry, uint32_t(id));
  if (node == 0) {
    ReportKey("no callback pair under key %u", uint32_t(id));
    return kSoundFail;
  }
  SoundTreeEraseNode(Header(registry), node);
  return 0;
}

uint32_t SoundCallbackTableContains(uint32_t registry, uint32_t key) { return Find(registry, key) != 0 ? 1 : 0; }

uint32_t SoundCallbackRegistryCall(uint32_t registry, uint32_t args, uint32_t second) {
  // args holds two words: the key, then the argument passed on to the handler.
  const uint32_t key = GuestRef<be<uint32_t>>(args);
  const uint32_t argument = GuestRef<be<uint32_t>>(args + 4);
  const uint32_t node = Find(registry, key);
  if (node == 0) {
    ReportKey("no callback pair under key %u to call", key);
    return kSoundFail;
  }
  // The handler's address is read before the call and the node is not touched afterwards, so the
  // result does not depend on the pair still being registered.
  return bridge::GuestInvoke<uint32_t>(uint32_t(E(node).function), argument, second);
}

uint32_t SoundCallbackTableCallB(uint32_t registry, uint32_t args, uint32_t handle_address) {
  const uint32_t handle = GuestRef<be<uint32_t>>(handle_address);
  // A zero handle fails before the lookup and without a report.
  if (handle == 0) return kSoundFail;
  const uint32_t key = GuestRef<be<uint32_t>>(args);
  const uint32_t argument = GuestRef<be<uint32_t>>(args + 4);
  const uint32_t node = Find(registry, key);
  if (node == 0) {
    ReportKey("no callback pair under key %u to release", key);
    return kSoundFail;
  }
  // The handler receives the handle's value, not the address it was read from.
  return bridge::GuestInvoke<uint32_t>(uint32_t(E(node).user), argument, handle);
}

void SoundCallbackRegistryDestroy(uint32_t registry) {
  const uint32_t header = Header(registry);
  const uint32_t count = GuestRef<SoundTreeHeader>(header).count;
  // Pairs still present are only counted in the log; neither of their handlers is called.
  if (count != 0) ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: {} pairs still registered", count);
  SoundRecordTreeDelete(registry, 0);
}

uint32_t SoundItemSetCreate(uint32_t, uint32_t count_word, uint32_t items, uint32_t result) {
  GuestRef<be<uint32_t>>(result) = 0;
  // Only the low byte counts: 0x103 means 3 items, while 0x100 means 0 and is refused.
  const uint32_t count = count_word & 0xFF;
  if (items == 0 || count == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound item set: no items ({:08X}) or a count of 0", items);
    return kSoundFail;
  }
  const uint32_t table = SoundHeapAlloc(count * 4);
  if (table == 0) return kSoundFail;
  // Entries the copy loop does not reach stay 0, so the cleanup below never reads raw memory as an
  // address.
  SoundMemFill(table, 0, count * 4);
  bool made = true;
  for (uint32_t i = 0; i < count && made; ++i) {
    const uint32_t source = GuestRef<be<uint32_t>>(items + 4 * i);
    const uint32_t copy = source != 0 ? SoundHeapAlloc(kItemBytes) : 0;
    // A null item fails the whole set just as a failed allocation does, and ends the loop.
    made = copy != 0;
    if (made) {
      GuestRef<be<uint32_t>>(table + 4 * i) = copy;
      SoundMemCopy(copy, source, kItemBytes);
    }
  }
  const uint32_t set = made ? SoundHeapAlloc(sizeof(SoundItemSet2)) : 0;
  // Reached both when a copy failed and when the set itself could not be allocated. The copies are
  // freed before the table that holds their addresses.
  if (set == 0) {
    for (uint32_t i = 0; i < count; ++i) SoundHeapFree(GuestRef<be<uint32_t>>(table + 4 * i));
    SoundHeapFree(table);
    return kSoundFail;
  }
  // The set now refers to the table and the copies, and the caller's own items stay its own. The
  // count was masked to 8 bits above, so the cast loses nothing.
  GuestRef<SoundItemSet2>(set).items = table;
  GuestRef<SoundItemSet2>(set).count = uint8_t(count);
  GuestRef<be<uint32_t>>(result) = set;
  return 0;
}

}  // namespace tarn::sound
