#include "game/sound/manager/sound_callback_registry.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The registry's class table (its destructor is reached directly, not through it).
inline constexpr bridge::GuestGlobal<be<uint32_t>[2]> g_sound_list_object_class{0x820034D8};

uint32_t Header(uint32_t registry) { return registry + uint32_t(offsetof(SoundCallbackRegistry, tree)); }
SoundCallbackElement& E(uint32_t node) { return GuestRef<SoundCallbackElement>(node); }

uint32_t Find(uint32_t registry, int32_t id) {
  for (uint32_t at = GuestRef<SoundTreeHeader>(Header(registry)).root; at != 0;) {
    if (E(at).id == id) return at;
    at = id < E(at).id ? uint32_t(E(at).link.left) : uint32_t(E(at).link.right);
  }
  return 0;
}

bool HasPair(uint32_t registry, uint32_t function, uint32_t user) {
  const uint32_t header = Header(registry);
  const uint32_t count = GuestRef<SoundTreeHeader>(header).count;
  uint32_t at = GuestRef<SoundTreeHeader>(header).leftmost;
  for (uint32_t n = 0; at != header && n < count; ++n, at = SoundTreeNext(at)) {
    if (E(at).function == function && E(at).user == user) return true;
  }
  return false;
}

}  // namespace

void SoundListObjectCtor(uint32_t registry) {
  SoundCallbackRegistry& r = GuestRef<SoundCallbackRegistry>(registry);
  r.class_table = g_sound_list_object_class.address();
  SoundTreeHeaderInit(Header(registry));
  r.next_id = 0;
}

uint32_t SoundCallbackRegistryAdd(uint32_t registry, uint32_t record, uint32_t id_out) {
  SoundCallbackRegistry& r = GuestRef<SoundCallbackRegistry>(registry);
  const SoundCallbackRecord& c = GuestRef<SoundCallbackRecord>(record);
  const uint32_t function = c.function, user = c.user;
  if (function == 0 || user == 0 || HasPair(registry, function, user) || r.next_id == kSoundNoId) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: {:08X}/{:08X} refused", function, user);
    return kSoundFail;
  }
  const uint32_t node = SoundHeapAlloc(sizeof(SoundCallbackElement));
  if (node == 0) return kSoundFail;  // never linked
  const int32_t id = r.next_id;
  r.next_id = id + 1;
  // Ids only rise: the new element is the rightmost.
  const uint32_t header = Header(registry);
  const uint32_t parent = r.tree.root == 0 ? header : uint32_t(r.tree.rightmost);
  E(node).id = id;
  E(node).function = function;
  E(node).user = user;
  E(node).link.colour = kSoundRed;
  SoundTreeLink(header, parent, node, parent == header);
  GuestRef<be<int32_t>>(id_out) = id;
  return 0;
}

uint32_t SoundCallbackRegistryRemove(uint32_t registry, int32_t id) {
  const uint32_t node = Find(registry, id);
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: no id {}", id);
    return kSoundFail;
  }
  SoundTreeEraseNode(Header(registry), node);
  return 0;
}

uint32_t SoundCallbackRegistryCall(uint32_t registry, uint32_t args, uint32_t address) {
  const int32_t id = GuestRef<be<int32_t>>(args);
  const uint32_t word = GuestRef<be<uint32_t>>(args + 4);
  const uint32_t node = Find(registry, id);
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound callbacks: no id {} to call", id);
    return kSoundFail;
  }
  return bridge::GuestInvoke<uint32_t>(uint32_t(E(node).function), word, address);
}

void SoundCallbackRegistryDestroy(uint32_t registry) {
  const uint32_t header = Header(registry);
  SoundHandleMapEraseAll(header, GuestRef<SoundTreeHeader>(header).root);
  SoundTreeHeaderInit(header);
  GuestRef<SoundCallbackRegistry>(registry).class_table = g_sound_base_data_class.address();
}

}  // namespace tarn::sound
