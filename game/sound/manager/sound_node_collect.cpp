/*
 * Walks a node tree and gathers the words its type-6 nodes list, requiring the children of each
 * container to agree. SoundNodeCollect guards the depth and dispatches on the type; the container
 * routines describe their table to CollectTable, which calls SoundNodeCollect for its children and
 * so recurses. Each child is gathered in a scratch collection: the first one's words are copied to
 * out, later ones are compared with out. A result of 0 can therefore leave the first child's words
 * in out.
 */
#include "game/sound/manager/sound_node_collect.h"

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Counts nesting per thread, so walks on different threads do not use up each other's depth.
thread_local uint32_t t_collect_depth = 0;

int32_t CollectByType(uint32_t node, uint32_t out);

uint32_t Words(uint32_t collection) { return collection + uint32_t(offsetof(SoundCollection, words)); }

// A scratch collection that gives back its words when it goes.
class Scratch {
 public:
  Scratch() : block_(SoundHeapAlloc(sizeof(SoundCollection))) {
    // Cleared before use, since the destructor would otherwise take leftover heap bytes for an
    // array to release.
    if (block_ != 0) GuestRef<SoundCollection>(block_) = SoundCollection{};
  }
  ~Scratch() {
    if (block_ == 0) return;
    SoundArrayRelease(Words(block_));
    SoundHeapFree(block_);
  }
  // A copy would release the same words and free the same block a second time.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint32_t address() const { return block_; }

 private:
  uint32_t block_;
};

// The one collect algorithm over a table whose entries begin with their child node.
uint32_t CollectTable(uint32_t table, uint32_t count, uint32_t entry_size, uint32_t extra, uint32_t out) {
  if (table == 0) return 0;
  const Scratch scratch;
  if (scratch.address() == 0) return 0;
  // Children giving 3, 7 and 3, 7 succeed with 3, 7 in out; 3, 7 and 7, 3 fail, because order
  // counts. With a count of 0 the loop leaves out as the caller passed it.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t child = GuestRef<be<uint32_t>>(table + i * entry_size);
    if (SoundNodeCollect(child, scratch.address()) == 0) return 0;
    if (i == 0) {
      SoundCollectionWordsAssign(Words(out), Words(scratch.address()));
    } else if (SoundCollectionEqual(scratch.address(), out) == 0) {
      return 0;
    }
  }
  // extra is the address of a word that holds one more child, not the child itself; that child has
  // to match out as well.
  if (extra == 0) return 1;
  return SoundNodeCollect(GuestRef<be<uint32_t>>(extra), scratch.address()) != 0 &&
                 SoundCollectionEqual(scratch.address(), out) == 1
             ? 1
             : 0;
}

}  // namespace

int32_t SoundNodeCollect(uint32_t node, uint32_t out) {
  // Containers that name themselves in loaded data would recurse without end.
  if (t_collect_depth >= kSoundContainerDepthLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound node collect: containers nested past {} (a cycle?)",
                    kSoundContainerDepthLimit);
    return 0;
  }
  ++t_collect_depth;
  const int32_t r = CollectByType(node, out);
  // CollectByType comes back to this one place whatever its result, so each increment is paired
  // with a decrement.
  --t_collect_depth;
  return r;
}

namespace {

int32_t CollectByType(uint32_t node, uint32_t out) {
  switch (SoundNodeType(node)) {
    case kSoundNodeTypeSequence: return int32_t(SoundSequenceCollect(node, out));
    case kSoundNodeTypeSwitch: return int32_t(SoundSwitchCollect(node, out));
    case kSoundNodeTypeRandom: return int32_t(SoundRandomCollect(node, out));
    case kSoundNodeTypePlaylist: return int32_t(SoundPlaylistCollect(node, out));
    // The leaf where words enter the walk. The default's 0 makes a container with such a child
    // fail as a whole.
    case 6: return int32_t(SoundNodeCollectWords(node, out));
    case kSoundNodeTypeLayer: return int32_t(SoundLayerCollect(node, out));
    default: return 0;
  }
}

}  // namespace

uint32_t SoundLayerCollect(uint32_t node, uint32_t out) {
  const SoundLayerNode& n = GuestRef<SoundLayerNode>(node);
  return CollectTable(n.table, n.count2, sizeof(SoundLayerEntry), 0, out);
}

uint32_t SoundPlaylistCollect(uint32_t node, uint32_t out) {
  const SoundPlaylistNode& n = GuestRef<SoundPlaylistNode>(node);
  return CollectTable(n.table, n.count, sizeof(SoundPlaylistEntry), n.extra, out);
}

uint32_t SoundRandomCollect(uint32_t node, uint32_t out) {
  const SoundRandomNode& n = GuestRef<SoundRandomNode>(node);
  return CollectTable(n.table, n.count, sizeof(SoundRandomEntry), 0, out);
}

uint32_t SoundSwitchCollect(uint32_t node, uint32_t out) {
  const SoundSwitchNode& n = GuestRef<SoundSwitchNode>(node);
  return CollectTable(n.table, n.count2, sizeof(SoundSwitchEntry), 0, out);
}

uint32_t SoundSequenceCollect(uint32_t node, uint32_t out) {
  const SoundSequenceNode& n = GuestRef<SoundSequenceNode>(node);
  // An entry here is just the child's address, hence a size of 4.
  return CollectTable(n.table, n.count, 4, 0, out);
}

uint32_t SoundCollectionWordsAssign(uint32_t destination, uint32_t source) {
  if (destination == source) return destination;
  const SoundDynArray& s = GuestRef<SoundDynArray>(source);
  uint32_t storage = 0;
  // Held to the capacity, which sizes the new storage: a count of 6 with a capacity of 4 copies 4
  // words.
  const uint32_t count = s.count > s.capacity ? uint32_t(s.capacity) : uint32_t(s.count);
  if (s.capacity != 0) {
    storage = SoundArrayNewCounted(s.capacity, 4);
    for (uint32_t i = 0; storage != 0 && i < count; ++i)
      GuestRef<be<uint32_t>>(storage + 4 * i) = uint32_t(GuestRef<be<uint32_t>>(s.data + 4 * i));
  }
  // Released only once the copy exists. If the allocation failed, storage is 0 and the destination
  // ends up empty rather than keeping its old words.
  SoundArrayRelease(destination);
  SoundDynArray& d = GuestRef<SoundDynArray>(destination);
  d.capacity = storage != 0 ? uint32_t(s.capacity) : 0;
  d.count = storage != 0 ? count : 0;
  d.data = storage;
  return destination;
}

uint32_t SoundCollectionEqual(uint32_t a, uint32_t b) {
  const SoundDynArray& x = GuestRef<SoundCollection>(a).words;
  const SoundDynArray& y = GuestRef<SoundCollection>(b).words;
  if (x.count != y.count) return 0;
  // Two empty collections match whatever their data addresses are, so this comes before the test
  // for missing data.
  if (x.count == 0) return 1;
  if (x.data == 0 || y.data == 0) return 0;
  for (uint32_t i = 0; i < x.count; ++i) {
    if (GuestRef<be<uint32_t>>(x.data + 4 * i) != GuestRef<be<uint32_t>>(y.data + 4 * i)) return 0;
  }
  return 1;
}

}  // namespace tarn::sound
