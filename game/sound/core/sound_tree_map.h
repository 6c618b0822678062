// The keyed instances of the engine's ordered tree: one find, one unique insertion and one attach,
// told apart only by the key's width and signedness and by the node's size. A node is the link
// part (api_a/sound_tree.h) followed by its element, whose first word (or byte) is the key; the
// element is copied whole from the caller's {key, value} pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "game/sound/api_a/sound_tree.h"

namespace tarn::sound {

enum class SoundTreeKey : uint8_t {
  kSigned32,
  kUnsigned32,
  kByte,  // one byte, then three that carry nothing
};

struct SoundTreeInstance {
  SoundTreeKey key;
  uint32_t node_size;  // the link part and the element
};

// The instances. Node sizes: link part (16) and element.
inline constexpr SoundTreeInstance kSoundIntPtrMap{SoundTreeKey::kSigned32, 24};     // i32 -> word
inline constexpr SoundTreeInstance kSoundWordMap{SoundTreeKey::kUnsigned32, 24};     // u32 -> word
inline constexpr SoundTreeInstance kSoundWordSet{SoundTreeKey::kUnsigned32, 20};     // u32
inline constexpr SoundTreeInstance kSoundItemParamMap{SoundTreeKey::kByte, 32};      // u8 -> SoundItemParam
inline constexpr SoundTreeInstance kSoundCallbackPairMap{SoundTreeKey::kUnsigned32, 28};  // u32 -> {A, B}
inline constexpr SoundTreeInstance kSoundHandleMapTree{SoundTreeKey::kSigned32, 200};  // handle -> entry

// An item parameter: one byte and two words, all zero when first accessed.
struct SoundItemParam {
  uint8_t byte;
  uint8_t unused[3];
  be<uint32_t> words[2];
};
static_assert(sizeof(SoundItemParam) == 12);

struct SoundItemParamPair {
  uint8_t key;
  uint8_t unused[3];
  SoundItemParam value;
};
static_assert(offsetof(SoundItemParamPair, value) == 4 && sizeof(SoundItemParamPair) == 16);

// {key, word}: the element of the word maps.
struct SoundWordPair {
  be<uint32_t> key;
  be<uint32_t> value;
};
static_assert(sizeof(SoundWordPair) == 8);

// The key of a node of the instance, widened (a signed key keeps its bits).
uint32_t SoundTreeNodeKey(const SoundTreeInstance& kind, uint32_t node);
// a < b under the instance's comparison.
bool SoundTreeKeyLess(const SoundTreeInstance& kind, uint32_t a, uint32_t b);

// The node whose key equals key, else the header (end).
uint32_t SoundTreeFindKeyed(const SoundTreeInstance& kind, uint32_t header, uint32_t key);
// Allocates and links a node holding a copy of the pair under parent (left when the parent is the
// header, when force_left is non-zero or when the key sorts before the parent's); counts it. 0,
// with nothing linked, when no node can be had.
uint32_t SoundTreeAttachKeyed(const SoundTreeInstance& kind, uint32_t header, uint32_t force_left, uint32_t parent,
                              uint32_t pair);
// Unique insertion: the result record gets {node, 1} for a new node, {existing node, 0} when the
// key is present, and {0, 0} when no node could be had. Returns the result record.
uint32_t SoundTreeInsertUniqueKeyed(const SoundTreeInstance& kind, uint32_t result, uint32_t header, uint32_t pair);

// Unique insertion whose new node's element (key included) is written by fill: for values that
// are constructed rather than copied. node 0 when no node could be had.
struct SoundTreeInsertion {
  uint32_t node;
  bool inserted;
};
SoundTreeInsertion SoundTreeInsertUniqueWith(const SoundTreeInstance& kind, uint32_t header, uint32_t key,
                                             const std::function<void(uint32_t element)>& fill);

// Element access: the element (key first) of the key's node, inserted with a zero value when
// absent; 0 (logged, nothing linked) when no node can be had.
uint32_t SoundTreeElementAt(const SoundTreeInstance& kind, uint32_t header, uint32_t key);
// Element access on a word map: the {key, value} pair of the key at key_address, inserted with
// value 0 when absent; 0 (logged, nothing linked) when no node can be had. The byte map's is
// SoundByteMapFindOrAdd (core/sound_containers.h); the named insertions and link steps of each
// instance are there too, over these.
uint32_t SoundKeyTreeValueAt(uint32_t header, uint32_t key_address);

}  // namespace tarn::sound
