/*
 * Keeps a priority stack of layers for an object, linked by 16-bit record indices inside one pool
 * block in guest memory. Binding a slot takes a handler record and stores the component entry and
 * the three state numbers that layers using the slot will drive. Push, pop and pop-to-base relink
 * the layers and, where the active layer changes, run leave and enter states through
 * ScriptCallState. Those states can push on the same stack, so some steps read the top again after
 * a call. Free records are chained through fields that mean something else while taken, so
 * StatePoolInit must run before any other use of the pool.
 */
#include "game/script/state_layers.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_state_layer_pool{"script.state_layer_pool"};
bridge::PlacedGuestGlobal<math::Vec3> g_default_layer_vector{"script.default_layer_vector"};

namespace {

using core::GuestRef;

StateLayerPool& Pool(uint32_t pool) { return GuestRef<StateLayerPool>(pool); }

// The index of a handler record of the pool, or -1 for any other address.
int32_t HandlerIndex(uint32_t pool, uint32_t record) {
  // A record lying 152 bytes past handlers gives index 2, as 152 / 76 = 2; one at 100 bytes leaves
  // a remainder of 24 and gives -1. A record below handlers makes the unsigned offset wrap, which
  // the first test below catches.
  const uint32_t handlers = pool + uint32_t(offsetof(StateLayerPool, handlers));
  const uint32_t offset = record - handlers;
  if (record < handlers || offset % sizeof(StateHandlerRecord) != 0 ||
      offset / sizeof(StateHandlerRecord) >= kStateHandlerCount) {
    return -1;
  }
  return int32_t(offset / sizeof(StateHandlerRecord));
}

// An object's stack: its set and the index of its handler record.
struct Stack {
  uint32_t object = 0;
  uint32_t set = 0;
  int32_t handler = -1;
  bool valid() const { return handler >= 0; }
};

// An object without a set, or whose set has no record yet, gives an invalid stack silently; just a
// nonzero address that is no handler record is logged. Callers must test valid() before Handler(),
// which indexes without a check.
Stack StackOf(uint32_t pool, uint32_t object) {
  Stack s{object, objects::GameObjectComponentSet(object), -1};
  if (s.set == 0) return s;
  const uint32_t record = GuestRef<ComponentSet>(s.set).pool_record;
  if (record == 0) return s;
  s.handler = HandlerIndex(pool, record);
  if (s.handler < 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "set {:08X} names {:08X}, no handler record of the state layer pool", s.set, record);
  }
  return s;
}

StateHandlerRecord& Handler(uint32_t pool, const Stack& s) { return Pool(pool).handlers[s.handler]; }
StateLayerRecord& Layer(uint32_t pool, uint16_t index) { return Pool(pool).layers[index]; }
// kNoLayer (65535) is past the 1000 records, so this one test covers both the end of a chain and
// an index out of range.
bool IsLayer(uint16_t index) { return index < kStateLayerCount; }

// The slot a layer uses; a slot index past the 15 (a broken record) reads as slot 0.
HandlerSlot SlotOf(uint32_t pool, const Stack& s, uint16_t layer) {
  const uint32_t k = Layer(pool, layer).slot;
  return Handler(pool, s).slots[k < kHandlerSlotCount ? k : 0];
}

// Null when the entry index is not below the set's current entry_count, so callers skip the write.
// StateHandlerBind stores such an index when it finds no matching entry.
ComponentEntry* EntryOf(const Stack& s, uint8_t entry) {
  if (entry >= GuestRef<ComponentSet>(s.set).entry_count) return nullptr;
  return &GuestRef<ComponentEntry>(s.set + ComponentSetBytes(entry));
}

void SetEntryState(uint32_t pool, const Stack& s, uint16_t layer) {
  const HandlerSlot slot = SlotOf(pool, s, layer);
  if (ComponentEntry* e = EntryOf(s, slot.entry)) e->state = slot.state_value;
}

void Deactivate(uint32_t pool, const Stack& s, uint16_t layer) {
  const HandlerSlot slot = SlotOf(pool, s, layer);
  ScriptCallState(*kGameSingleton, s.object, s.set, slot.entry, slot.leave_state);
}

// SetEntryState fetches the slot anew after the call, so state_value comes from the binding as the
// enter state left it.
void Activate(uint32_t pool, const Stack& s, uint16_t layer) {
  const HandlerSlot slot = SlotOf(pool, s, layer);
  ScriptCallState(*kGameSingleton, s.object, s.set, slot.entry, slot.enter_state);
  SetEntryState(pool, s, layer);
}

// Does nothing when the entry has no lent slot, that is, when its word is 0x8000 or above.
// Otherwise the slot byte and the word are both changed, so that a second call finds nothing to
// release.
void ReleaseScratch(uint32_t pool, const Stack& s, uint16_t layer) {
  ComponentEntry* e = EntryOf(s, SlotOf(pool, s, layer).entry);
  if (e == nullptr || e->entry_word >= kScratchFree) return;
  e->slot_byte = uint8_t(e->slot_byte | EntrySlotByte::kNoSlot);
  e->entry_word = kEntryNotWaiting;
}

// The base under the top: the first layer of priority 0 walking down (every stack has one at its
// bottom); a broken chain ends the walk at its last layer.
uint16_t BaseOf(uint32_t pool, uint16_t top) {
  uint16_t at = top;
  for (uint32_t steps = 0; steps < kStateLayerCount; ++steps) {
    const StateLayerRecord& l = Layer(pool, at);
    if (l.priority == kBasePriority || !IsLayer(l.below)) break;
    at = l.below;
  }
  return at;
}

// Puts the record at the head of the free chain, so the next push takes it first. This overwrites
// below: a caller that still needs the next layer must read it beforehand. The other fields keep
// their old contents, and the cleared in-use bit is what makes the collector skip them.
void FreeLayer(uint32_t pool, uint16_t layer) {
  StateLayerRecord& l = Layer(pool, layer);
  l.flags = uint8_t(l.flags & ~kRecordInUse);
  l.below = uint16_t(Pool(pool).free_layer);
  Pool(pool).free_layer = layer;
}

struct LayerValues {
  uint32_t k;
  uint8_t priority;
  uint32_t value_a, value_b, vector;
  float float_a, float_b;
  uint16_t layer_id;
  uint8_t byte_a, byte_b;
};

// Leaves below alone, so it serves both a record just taken and a base that stays linked in its
// stack.
void Fill(uint32_t pool, uint16_t layer, const LayerValues& v) {
  StateLayerRecord& l = Layer(pool, layer);
  l.priority = v.priority;
  l.layer_id = v.layer_id;
  l.slot = v.k;
  l.value_a = v.value_a;
  l.value_b = v.value_b;
  l.float_a = v.float_a;
  const uint32_t from = v.vector != 0 ? v.vector : g_default_layer_vector.address();
  // The components are copied as 32-bit words at offsets 0, 4 and 8, without passing through
  // float, so their bits arrive unchanged.
  for (uint32_t c = 0; c < 3; ++c) l.vector[c] = GuestRef<be<uint32_t>>(from + 4 * c);
  l.float_b = v.float_b;
  l.byte_a = v.byte_a;
  l.byte_b = v.byte_b;
  l.flags = uint8_t(l.flags | kRecordInUse);
}

// Priority 0 on a stack that has a base: the base is filled in place, its states run when it is
// the top.
void ReplaceBase(uint32_t pool, const Stack& s, const LayerValues& v) {
  const uint16_t top = Handler(pool, s).top;
  const uint16_t base = BaseOf(pool, top);
  // The leave state has to run before Fill, while the record still names the old slot.
  if (base == top) Deactivate(pool, s, base);
  Fill(pool, base, v);
  // The top is read again because the leave state may have pushed a layer over the base; the new
  // base then stays inactive until it is uncovered.
  if (base == Handler(pool, s).top) Activate(pool, s, base);
}

// Links layer under the first layer from the top whose priority is at or below its own.
void Link(uint32_t pool, const Stack& s, uint16_t layer) {
  const uint8_t priority = Layer(pool, layer).priority;
  // link points at the field that holds an index, first the handler's top and then the below of
  // each layer passed, so inserting at the top and in the middle is the same code. Pushing
  // priority 3 on 5, 2, 0 passes 5, stops at 2 and yields 5, 3, 2, 0.
  be<uint16_t>* link = &Handler(pool, s).top;
  for (uint32_t steps = 0; steps < kStateLayerCount && IsLayer(*link); ++steps) {
    StateLayerRecord& at = Layer(pool, *link);
    if (priority >= at.priority) break;
    link = &at.below;
  }
  // The new layer must take over the old index before *link is overwritten, or the rest of the
  // stack would be lost.
  Layer(pool, layer).below = uint16_t(*link);
  *link = layer;
}

}  // namespace

// The address is only returned; g_state_layer_pool, which StateLayerFind reads, is not set here.
uint32_t StateLayerPoolCreate() {
  const uint32_t pool = core::NewLocked(sizeof(StateLayerPool));
  if (pool == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "StateLayerPoolCreate: no {} bytes for the state layer pool", sizeof(StateLayerPool));
    return 0;
  }
  StatePoolInit(pool);
  return pool;
}

// Runs no leave states: the stacks vanish with the memset. Afterwards the free chains go 0, 1, 2
// and so on up to 999, whose link is kNoLayer.
void StatePoolInit(uint32_t pool) {
  orvix::console::GuestMemset(pool, 0, sizeof(StateLayerPool));
  StateLayerPool& p = Pool(pool);
  for (uint32_t i = 0; i < kStateHandlerCount; ++i) {
    // A free handler record keeps its link in slot_mask. The final 0xFFFF fails the
    // kStateHandlerCount test in StateHandlerBind, which is how an exhausted pool is noticed.
    p.handlers[i].slot_mask = i + 1 < kStateHandlerCount ? i + 1 : kNoLayer;
  }
  for (uint32_t i = 0; i < kStateLayerCount; ++i) p.layers[i].below = uint16_t(i + 1 < kStateLayerCount ? i + 1 : kNoLayer);
  p.free_handler = 0;
  p.free_layer = 0;
}
TARN_GUEST_FUNCTION(StatePoolInit);

void StateHandlerBind(uint32_t pool, uint32_t object, uint32_t descriptor, uint32_t k, uint8_t state_value,
                      uint8_t enter_state, uint8_t leave_state) {
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0 || k >= kHandlerSlotCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "state handler slot {} of object {:08X} (set {:08X}) cannot be bound", k, object, set);
    return;
  }
  StateLayerPool& p = Pool(pool);
  ComponentSet& cs = GuestRef<ComponentSet>(set);
  if (cs.pool_record == 0) {
    const uint16_t h = p.free_handler;
    if (h >= kStateHandlerCount) {
      ORVIX_LOG_ERROR(ScriptLog(), "state layer pool: all {} handler records are in use; object {:08X} is not bound",
                      kStateHandlerCount, object);
      return;
    }
    StateHandlerRecord& r = p.handlers[h];
    // The link must be read out before slot_mask is reset to 0 below, where it starts its other
    // role as the mask of bound slots.
    p.free_handler = uint16_t(r.slot_mask);
    cs.pool_record = pool + uint32_t(offsetof(StateLayerPool, handlers)) + h * uint32_t(sizeof(StateHandlerRecord));
    r.owner = object;
    // A record from the free chain has top 0, which would name layer record 0; kNoLayer makes the
    // stack empty.
    r.top = kNoLayer;
    r.slot_mask = 0;
    r.flags = uint8_t(r.flags | kRecordInUse);
  }
  // Going through StackOf checks a pool_record that was already there as well as the one just
  // stored.
  const Stack s = StackOf(pool, object);
  if (!s.valid()) return;
  // entry_count is one past the last entry and stands for no match; the slot is bound all the
  // same.
  uint8_t entry = cs.entry_count;
  if (const uint8_t c = ByteListIndexOf(set, descriptor); c < kMaxComponents) {
    const uint32_t d = cs.descriptors[c];
    for (uint8_t i = 0; i < cs.entry_count; ++i) {
      const ComponentEntry& e = GuestRef<ComponentEntry>(set + ComponentSetBytes(i));
      // entry_mask is consulted for the first 16 entries only, so a later one cannot match.
      // Descriptors are compared by value, so an entry matches through any component index that
      // carries the same descriptor.
      if (i < 16 && ((cs.entry_mask >> i) & 1) != 0 && e.component < kMaxComponents && cs.descriptors[e.component] == d) {
        entry = i;
        break;
      }
    }
  }
  StateHandlerRecord& r = Handler(pool, s);
  r.slots[k] = {entry, state_value, enter_state, leave_state};
  r.slot_mask = r.slot_mask | (1u << k);
}
TARN_GUEST_FUNCTION(StateHandlerBind);

// Ten integer arguments: more than the argument registers hold, so natives call it directly.
void StateLayerPush(uint32_t pool, uint32_t object, uint32_t k, uint8_t priority, uint32_t value_a, uint32_t value_b,
                    uint32_t vector, float float_a, float float_b, uint16_t layer_id, uint8_t byte_a, uint8_t byte_b) {
  const Stack s = StackOf(pool, object);
  if (!s.valid() || k >= kHandlerSlotCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "state layer {} of object {:08X}: no handler record or slot {}; not pushed", layer_id,
                    object, k);
    return;
  }
  // A state that pushes from its own states would otherwise push once per nested call until the
  // calls stop running states, each push taking a record.
  if (g_script_call_stack->depth >= kScriptCallDepth) {
    ORVIX_LOG_ERROR(ScriptLog(), "state layer {} of object {:08X} is pushed from state calls {} deep; refused",
                    layer_id, object, kScriptCallDepth);
    return;
  }
  const LayerValues v{k, priority, value_a, value_b, vector, float_a, float_b, layer_id, byte_a, byte_b};
  const uint16_t top = Handler(pool, s).top;
  if (priority == kBasePriority && IsLayer(top)) {
    ReplaceBase(pool, s, v);
    return;
  }
  if (!IsLayer(top) && priority != kBasePriority) {
    ORVIX_LOG_ERROR(ScriptLog(), "state layer {} of priority {} pushed on object {:08X} without a base; refused",
                    layer_id, priority, object);
    return;
  }
  const uint16_t layer = Pool(pool).free_layer;
  if (!IsLayer(layer)) {
    ORVIX_LOG_ERROR(ScriptLog(), "state layer pool: all {} layer records are in use; layer {} is not pushed",
                    kStateLayerCount, layer_id);
    return;
  }
  // The record leaves the free chain before any state runs, so a push made from one of those
  // states gets a different record.
  Pool(pool).free_layer = uint16_t(Layer(pool, layer).below);
  Handler(pool, s).depth = uint8_t(Handler(pool, s).depth + 1);
  Fill(pool, layer, v);
  if (!IsLayer(top)) {
    // below still holds the free chain's link; left in place, it would make the stack run on into
    // free records.
    Layer(pool, layer).below = kNoLayer;
    Handler(pool, s).top = layer;
    Activate(pool, s, layer);
    return;
  }
  const bool raises = priority > Layer(pool, top).priority;
  // The old top's leave state runs while it is still the top; Link then starts from whatever top
  // the handler has after that call.
  if (raises) Deactivate(pool, s, top);
  Link(pool, s, layer);
  if (raises) {
    ReleaseScratch(pool, s, layer);
    Activate(pool, s, layer);
  }
}

uint32_t StateHandlerOf(uint32_t pool, uint32_t object) {
  const Stack s = StackOf(pool, object);
  return s.valid() ? pool + uint32_t(offsetof(StateLayerPool, handlers)) + s.handler * uint32_t(sizeof(StateHandlerRecord))
                   : 0;
}

// The walk ends early at the bottom: on a stack of two layers, n = 2 reaches kNoLayer and gives 0.
uint32_t StateLayerAt(uint32_t pool, uint32_t object, uint32_t n) {
  const Stack s = StackOf(pool, object);
  if (!s.valid() || n >= kStateLayerCount) return 0;
  uint16_t at = Handler(pool, s).top;
  for (uint32_t steps = 0; steps < n && IsLayer(at); ++steps) at = Layer(pool, at).below;
  return IsLayer(at) ? pool + uint32_t(offsetof(StateLayerPool, layers)) + at * uint32_t(sizeof(StateLayerRecord)) : 0;
}

// Above the base, the top's leave state runs, the layer is unlinked and the layer uncovered gets
// its enter state. Popping the base runs no state. An empty stack or an unbound object is left as
// it is.
void StateLayerPop(uint32_t pool, uint32_t object) {
  const Stack s = StackOf(pool, object);
  if (!s.valid()) return;
  const uint16_t layer = Handler(pool, s).top;
  if (!IsLayer(layer)) return;
  ReleaseScratch(pool, s, layer);
  if (Layer(pool, layer).priority != kBasePriority) {
    Deactivate(pool, s, layer);
    StateHandlerRecord& h = Handler(pool, s);
    h.depth = uint8_t(h.depth - 1);
    h.top = uint16_t(Layer(pool, layer).below);
    if (IsLayer(h.top)) Activate(pool, s, h.top);
  } else {
    Handler(pool, s).top = uint16_t(Layer(pool, layer).below);
  }
  // Freed only after the enter state has run, so a push from that state cannot take this record,
  // and after below was read, which FreeLayer overwrites.
  FreeLayer(pool, layer);
  // Reads the top again, as the enter state may have changed it, and gives its entry the slot's
  // state value.
  if (const uint16_t top = Handler(pool, s).top; IsLayer(top)) SetEntryState(pool, s, top);
}
TARN_GUEST_FUNCTION(StateLayerPop);

// The layers between top and base go without their leave states. On priorities 5, 3, 0 the leave
// state of 5 and the enter state of 0 run, then the records of 5 and 3 are freed. When the base is
// already the top, no state runs.
void StateLayerPopToBase(uint32_t pool, uint32_t object) {
  const Stack s = StackOf(pool, object);
  if (!s.valid()) return;
  const uint16_t top = Handler(pool, s).top;
  if (!IsLayer(top)) return;
  ReleaseScratch(pool, s, top);
  const uint16_t base = BaseOf(pool, top);
  if (top != base) {
    Deactivate(pool, s, top);
    Handler(pool, s).top = base;
    Handler(pool, s).depth = 1;
    Activate(pool, s, base);
    uint16_t at = top;
    for (uint32_t steps = 0; steps < kStateLayerCount && IsLayer(at) && at != base; ++steps) {
      // Read before FreeLayer turns below into a free chain link.
      const uint16_t below = Layer(pool, at).below;
      FreeLayer(pool, at);
      at = below;
    }
  }
  SetEntryState(pool, s, base);
}
TARN_GUEST_FUNCTION(StateLayerPopToBase);

// The walk stops at the base before comparing ids, so a base is not found by its own. With ids 7
// and 4 above a base of id 9, asking for 7 gives 0, for 4 gives 1 and for 9 gives 3.
uint32_t StateLayerFind(uint32_t object, uint16_t layer_id) {
  const uint32_t pool = *g_state_layer_pool;
  if (pool == 0) return 3;
  const Stack s = StackOf(pool, object);
  if (!s.valid()) return 3;
  const uint16_t top = Handler(pool, s).top;
  uint16_t at = top;
  for (uint32_t steps = 0; steps < kStateLayerCount && IsLayer(at); ++steps) {
    const StateLayerRecord& l = Layer(pool, at);
    if (l.priority == kBasePriority) break;
    if (l.layer_id == layer_id) return at == top ? 0 : 1;
    at = l.below;
  }
  return 3;
}
TARN_GUEST_FUNCTION(StateLayerFind);

// Offers the collector the owner of each handler record in use and the two value words of each
// layer in use. Free records are skipped because their words may be left over from an earlier use.
void GcMarkStatePool(uint32_t pool) {
  if (pool < core::kGcPlainNumberLimit || !core::GcVisitObject(pool)) return;
  StateLayerPool& p = Pool(pool);
  for (StateHandlerRecord& h : p.handlers) {
    if (h.flags & kRecordInUse) core::GcRelocateField(h.owner);
  }
  for (StateLayerRecord& l : p.layers) {
    if ((l.flags & kRecordInUse) == 0) continue;
    core::GcRelocateField(l.value_a);
    core::GcRelocateField(l.value_b);
  }
}
TARN_GUEST_FUNCTION(GcMarkStatePool);

// Runs no leave state. The top layer is freed before the memset, which wipes the index that names
// it.
void PoolRecordFree(uint32_t pool, uint32_t record) {
  StateLayerPool& p = Pool(pool);
  const int32_t index = HandlerIndex(pool, record);
  if (index < 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "{:#x} is no handler record of the state layer pool at {:#x}", record, pool);
    return;
  }
  StateHandlerRecord& h = p.handlers[index];
  // Freeing a record twice would put it on the free chain twice and later hand it to two objects.
  if ((h.flags & kRecordInUse) == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "handler record {} of the state layer pool is already free; not freed again", index);
    return;
  }
  if (const uint16_t top = h.top; top < kStateLayerCount) FreeLayer(pool, top);
  orvix::console::GuestMemset(record, 0, sizeof(StateHandlerRecord));
  h.slot_mask = uint16_t(p.free_handler);
  p.free_handler = uint16_t(index);
}

}  // namespace tarn::script
