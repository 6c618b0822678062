/*
 * Sets up and releases placed records and sources, and exchanges data between a listed source and
 * the processing thread's working copy. A load carries the inputs over (key, position, height,
 * geometry), a store carries the path results back, and a small shared set of flags, state words
 * and arrays travels both ways. The exchange holds the API group's lock throughout, from finding
 * the source to the last copied word. Queues, scratch places and the smoothing words at the end of
 * a source are not exchanged.
 */
#include "game/sound/ambient/sound_source.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The cleared span runs from offset 4 up to 60: the state words, the three arrays and the extra
// word between them. The class table before it and the position after it are set separately.
constexpr uint32_t kPlacedZeroedFirst = offsetof(SoundPlaced, state);
constexpr uint32_t kPlacedZeroedEnd = offsetof(SoundPlaced, position);

uint32_t FieldAddress(uint32_t record, size_t offset) { return record + uint32_t(offset); }

// The target's objects are deleted and each of the working copy's is copied into a new block; a
// block that cannot be had, or an empty entry, is kept as an empty entry.
void CopyAuxObjects(uint32_t target, uint32_t work) {
  const uint32_t to = FieldAddress(target, offsetof(SoundSource, aux_objects));
  // Deleting comes before the test for an empty working copy, so a copy without objects empties
  // the target as well.
  SoundWordArrayDeleteAll(to);
  const SoundWordArray& from = GuestRef<SoundSource>(work).aux_objects;
  const uint32_t count = from.count;
  const uint32_t data = from.data;
  if (data == 0) return;
  bridge::GuestStackFrame frame;
  // The push takes the address of a word in guest memory, not a value, so each new pointer goes
  // through this stack word.
  const uint32_t word = frame.Allocate(4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(data + 4 * i);
    // The objects are owned by their record, so each side needs its own copy; sharing the pointer
    // would leave one side with a dead object once the other deletes its array.
    uint32_t copy = object == 0 ? 0 : SoundHeapAlloc(sizeof(PathNode));
    if (copy != 0) {
      PathNodeCopyCtor(copy, object);
    } else if (object != 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound source {:08X}: no block for a path object; kept empty", target);
    }
    // A 0 is pushed as well, which keeps the entries at the same indices as in the working copy.
    GuestRef<orvix::be<uint32_t>>(word) = copy;
    SoundWordArrayPush(to, word);
  }
}

void CopyList(uint32_t target, uint32_t work, size_t offset) {
  SoundListFreeAll(FieldAddress(target, offset));
  SoundListCopy(FieldAddress(target, offset), FieldAddress(work, offset));
}

// Offsets within SoundPlaced work here for a whole source, because its placed base lies at offset
// 0.
void CopyArray(uint32_t to, uint32_t from, size_t offset) {
  SoundWordArrayAssign(FieldAddress(to, offset), FieldAddress(from, offset));
}

// The words and arrays that both sides share, from one record into the other.
void CopyShared(uint32_t to, uint32_t from) {
  SoundSource& t = GuestRef<SoundSource>(to);
  const SoundSource& f = GuestRef<SoundSource>(from);
  t.done = uint32_t(f.done);
  t.changed = uint32_t(f.changed);
  t.skip = uint32_t(f.skip);
  for (uint32_t i = 0; i < kSoundPlacedStateWords; ++i) t.placed.state[i] = uint32_t(f.placed.state[i]);
  CopyArray(to, from, offsetof(SoundPlaced, array3));
  CopyArray(to, from, offsetof(SoundPlaced, array1));
  CopyArray(to, from, offsetof(SoundPlaced, array2));
  t.placed.extra_word = uint32_t(f.placed.extra_word);
}

// Position, height, geometry and the key are left alone, as they flow only from the listed source
// to the working copy. The smoothing words stay with the listed source too, so storing a result
// does not restart its smoothing.
void Store(uint32_t target, uint32_t work) {
  SoundSource& t = GuestRef<SoundSource>(target);
  const SoundSource& w = GuestRef<SoundSource>(work);
  t.path_float_a = float(w.path_float_a);
  t.path_length_a = float(w.path_length_a);
  t.output_level = float(w.output_level);
  t.placed.range = float(w.placed.range);
  CopyArray(target, work, offsetof(SoundSource, path_a));
  CopyAuxObjects(target, work);
  CopyList(target, work, offsetof(SoundSource, route_list_a));
  t.route_height_a = float(w.route_height_a);
  t.pair_a[0] = uint32_t(w.pair_a[0]);
  t.pair_a[1] = uint32_t(w.pair_a[1]);
  t.path_float_b = float(w.path_float_b);
  t.path_length_b = float(w.path_length_b);
  CopyArray(target, work, offsetof(SoundSource, path_b));
  CopyList(target, work, offsetof(SoundSource, route_list_b));
  t.route_height_b = float(w.route_height_b);
  t.pair_b[0] = uint32_t(w.pair_b[0]);
  t.pair_b[1] = uint32_t(w.pair_b[1]);
  t.path_word_a = uint32_t(w.path_word_a);
  CopyShared(target, work);
}

// The path results are not loaded: paths, lengths, pairs and output level keep what the previous
// step left in the working copy until the propagation resets them. The key is taken over, so a
// later store can find the same source without its list node.
void Load(uint32_t work, uint32_t source) {
  SoundSource& w = GuestRef<SoundSource>(work);
  const SoundSource& s = GuestRef<SoundSource>(source);
  w.context = uint32_t(s.context);
  w.client = uint32_t(s.client);
  PathCallAssign(FieldAddress(work, offsetof(SoundSource, placed.position)),
                 FieldAddress(source, offsetof(SoundSource, placed.position)));
  w.height = float(s.height);
  w.geometry = uint32_t(s.geometry);
  w.placed.range = float(s.placed.range);
  CopyShared(work, source);
}

// Walks the list from its head and returns the first source whose context and client both match; a
// match of one word alone is passed over.
uint32_t FindByKey(uint32_t engine, uint32_t work) {
  const SoundSource& w = GuestRef<SoundSource>(work);
  for (uint32_t n = GuestRef<SoundProcEngine>(engine).sources.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    const uint32_t source = GuestRef<SoundListNode>(n).payload;
    const SoundSource& s = GuestRef<SoundSource>(source);
    if (s.context == uint32_t(w.context) && s.client == uint32_t(w.client)) return source;
  }
  return 0;
}

}  // namespace

bridge::PlacedGuestGlobal<PathClassTable> g_sound_placed_table{"sound.placed_table"};
bridge::PlacedGuestGlobal<PathClassTable> g_sound_source_table{"sound.source_table"};

uint32_t SoundPlacedInit(uint32_t block) {
  SoundPlaced& p = GuestRef<SoundPlaced>(block);
  p.class_table = g_sound_placed_table.address();
  orvix::console::GuestMemset(block + kPlacedZeroedFirst, 0, kPlacedZeroedEnd - kPlacedZeroedFirst);
  PathNodeCtor(FieldAddress(block, offsetof(SoundPlaced, position)));
  // The range lies behind the position, outside the cleared span, and so needs its own start
  // value.
  p.range = kSoundUnreached;
  return block;
}

void SoundPlacedRelease(uint32_t placed) {
  SoundPlaced& p = GuestRef<SoundPlaced>(placed);
  // The position goes back to the plain path node class before the arrays are freed.
  p.position.class_table = g_path_node_table.address();
  for (SoundWordArray* a : {&p.array3, &p.array2, &p.array1}) {
    SoundHeapFree(a->data);
    a->data = 0;
    a->capacity = 0;
    a->count = 0;
  }
}

uint32_t SoundSourceInit(uint32_t block) {
  SoundPlacedInit(block);
  constexpr uint32_t kFirst = offsetof(SoundSource, instances);
  // Clears the 316 bytes from offset 100 to 416 and leaves the base just built intact. It has to
  // precede the three place constructors, whose results it would wipe.
  orvix::console::GuestMemset(block + kFirst, 0, sizeof(SoundSource) - kFirst);
  SoundSource& s = GuestRef<SoundSource>(block);
  // Replaces the base class table that SoundPlacedInit stored, so it must come after that call.
  s.placed.class_table = g_sound_source_table.address();
  PathNodeCtor(FieldAddress(block, offsetof(SoundSource, place1)));
  PathNodeCtor(FieldAddress(block, offsetof(SoundSource, place2)));
  PathNodeCtor(FieldAddress(block, offsetof(SoundSource, place3)));
  s.changed = 1;
  s.output_level = kPathZero;
  // Tells readers that there is no path B yet; a cleared 0 would pass for a real length.
  s.path_length_b = kSoundUnreached;
  s.place1.edge_id = kPathNodeNoEdge;
  return block;
}

void SoundProcSync(uint32_t engine, uint32_t work, uint32_t mode, uint32_t node) {
  const SoundApiBLockScope lock;
  if (!lock) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound source exchange without the engine's lock; nothing copied");
    return;
  }
  // A given node is trusted without comparing keys, so a load may start from a working copy that
  // holds another source's key. With node 0 the working copy must already carry the wanted key.
  const uint32_t target = node != 0 ? uint32_t(GuestRef<SoundListNode>(node).payload) : FindByKey(engine, work);
  if (target == 0) return;
  if (mode == kSoundSyncStore) {
    Store(target, work);
  } else {
    Load(work, target);
  }
}

}  // namespace tarn::sound
