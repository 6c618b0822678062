// The game object's record and its extension, as far as the other subsystems reach into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/shapes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// GameObject::type bits. Each bit owns the slot named beside it; the object's part exists only while
// its bit is set, and GameObjectApplyTypeWord alone makes and frees the parts.
struct ObjectTypeBits {
  static constexpr uint32_t kPlaced = 0x00000001;         // transform (+16)
  static constexpr uint32_t kFullTransform = 0x00000002;  // transform holds a Matrix44, not a Vec3
  static constexpr uint32_t kSavedTransform = 0x00000004; // transform's second half: the home copy
  static constexpr uint32_t kTransformBits = kPlaced | kFullTransform | kSavedTransform;
  static constexpr uint32_t kRenderObject = 0x00000008;   // render (+20)
  static constexpr uint32_t kAnimation = 0x00000010;      // anim (+32): the playback record
  static constexpr uint32_t kOwnerLink = 0x00000020;      // owner (+24): a RefSlot
  static constexpr uint32_t kWantsExtension = 0x00000040; // no slot; asks for the extension only
  static constexpr uint32_t kPhysicsRep = 0x00000080;     // physics (+28); implies kPlaced | kFullTransform
  static constexpr uint32_t kExtension = 0x00000100;      // ext (+36): derived from kExtensionBits
  static constexpr uint32_t kBoundsBox = 0x00000200;      // bounds (+40), 24 bytes; bounds manager member
  static constexpr uint32_t kRecord8 = 0x00000400;        // record8 (+12): ObjectRecord8
  static constexpr uint32_t kPhysicsSide = 0x00000800;    // extension +16: the physics-side record
  static constexpr uint32_t kComponentSet = 0x00001000;   // extension +4: ComponentSet
  static constexpr uint32_t kContactsEnabled = 0x00002000;  // extension +44: LockedVector (contacts)
  static constexpr uint32_t kLoadedRecord = 0x00004000;   // extension +0: the loaded record (a light)
  static constexpr uint32_t kAttachable = 0x00008000;     // render-list flag, mirrored into the render object
  static constexpr uint32_t kManagerList = 0x00010000;    // extension +52: manager-list record
  static constexpr uint32_t kEffectTree = 0x00020000;     // extension +60: the batch binding
  static constexpr uint32_t kAreaQuery = 0x00040000;      // extension +64: area-side record
  static constexpr uint32_t kObjectArray = 0x00080000;    // extension +20/+24/+26: object pointer array
  static constexpr uint32_t kCarriedBit20 = 0x00100000;   // carried without side effects
  static constexpr uint32_t kRecord216 = 0x00200000;      // extension +28: ObjectRecord216
  static constexpr uint32_t kInstanceEntry = 0x00400000;  // extension +68: instance-table entry
  static constexpr uint32_t kSoundRecord = 0x00800000;    // extension +8: the sound emitter
  static constexpr uint32_t kCarriedBit24 = 0x01000000;   // carried without side effects
  static constexpr uint32_t kChildTable = 0x02000000;     // extension +36: ObjectChildTable
  static constexpr uint32_t kCarriedBit26 = 0x04000000;   // carried without side effects
  static constexpr uint32_t kExtWord48 = 0x08000000;      // extension +48, cleared when set
  static constexpr uint32_t kPartsObject = 0x10000000;    // extension +12: the parts object
  static constexpr uint32_t kLocalBox = 0x20000000;       // 48-byte bounds; implies kBoundsBox
  static constexpr uint32_t kOrientedBounds = 0x40000000; // 124-byte bounds; implies kLocalBox
  static constexpr uint32_t kExtBytes56 = 0x80000000;     // extension bytes +56 and +57, cleared when set
  static constexpr uint32_t kBoundsBits = kBoundsBox | kLocalBox | kOrientedBounds;
  // The bits whose parts live in (or ask for) the ObjectExtension.
  static constexpr uint32_t kExtensionBits = kWantsExtension | kPhysicsSide | kComponentSet | kContactsEnabled |
                                             kLoadedRecord | kAttachable | kManagerList | kEffectTree |
                                             kAreaQuery | kObjectArray | kRecord216 | kInstanceEntry |
                                             kSoundRecord | kChildTable | kExtWord48 | kPartsObject | kExtBytes56;
};
static_assert(ObjectTypeBits::kExtensionBits == 0x9AEFF840);

// GameObject::state bits.
struct ObjectStateBits {
  static constexpr uint16_t kKeepActive = 0x0001;    // cleared whenever kDormant is set
  static constexpr uint16_t kKeepShown = 0x0002;     // exclusive with kHidden
  static constexpr uint16_t kCreated = 0x0004;       // set on the objects that the natives create
  static constexpr uint16_t kPersistent = kCreated;  // the same bit: the object survives a world reset
  static constexpr uint16_t kUnbounded = 0x0008;     // kept out of the bounds manager
  static constexpr uint16_t kUpdateRequest = 0x0010;
  static constexpr uint16_t kDormant = 0x0020;
  static constexpr uint16_t kHidden = 0x0040;
  static constexpr uint16_t kRemovalHides = 0x0080;  // removal sets kDormant | kHidden, else clears them
  static constexpr uint16_t kScaledBox = 0x0100;     // the quick update scales the local box
  static constexpr uint16_t kOwnerLinkValid = 0x0200;
  static constexpr uint16_t kInWorld = 0x2000;       // cleared on removal from the world
  static constexpr uint16_t kListReset = 0x4000;
};

// GameObject::flags8 bits.
struct ObjectFlagBits {
  static constexpr uint8_t kBoundsEligible = 0x01;
  static constexpr uint8_t kShown = 0x02;   // the shown mark of the render-node refill
  static constexpr uint8_t kContactsPending = 0x04;
  static constexpr uint8_t kMarked = 0x08;  // set together with kMarkedToo by the natives; drops messages
  static constexpr uint8_t kMarkedToo = 0x10;
  static constexpr uint8_t kListed = 0x20;  // in the world's lists
  static constexpr uint8_t kLinkStepPending = 0x80;  // set by the link-record step, cleared by its two routines
  // The world's band sets: in the active list (the bit kBoundsEligible names too), in the shown list
  // (both bits, set and cleared together), dying (kMarked) with one more sweep of grace (kMarkedToo).
  static constexpr uint8_t kActive = 0x01;
  static constexpr uint8_t kShownBits = 0x42;
  static constexpr uint8_t kDying = kMarked;
  static constexpr uint8_t kGrace = kMarkedToo;
};

// GameObject::flags11 bits seen by the hide requests.
struct ObjectDisplayBits {
  static constexpr uint8_t kHiddenByRequest = 0x01;
};

// GameObject::flags11 bits, the hold flags.
struct ObjectHoldBits {
  static constexpr uint8_t kIgnoresHold = 0x01;  // runs on while the world's step hold is set
  static constexpr uint8_t kTicksWhenShown = 0x80;  // its scripts tick only while ObjectFlagBits::kShown
};

// 64 bytes from the game heap; registered kind 7215 under its own address.
struct GameObject {
  be<uint16_t> count;  // reference count
  be<uint16_t> state;  // shared: ObjectStateLoad / ObjectStateStore
  be<uint32_t> type;
  uint8_t flags8;
  uint8_t byte9;
  uint8_t draw_bits;  // bits 2-3 and 6-7 enter its mesh group key; not set at creation
  uint8_t flags11;
  be<uint32_t> record8;
  be<uint32_t> transform;
  be<uint32_t> render;   // the level record (kRenderObject)
  be<uint32_t> owner;    // RefSlot holding the owner's element list (kOwnerLink)
  be<uint32_t> physics;  // PhysicsRep (kPhysicsRep)
  be<uint32_t> anim;
  be<uint32_t> ext;     // ObjectExtension, or 0: the component record
  be<uint32_t> bounds;  // ObjectBounds (kBoundsBits): the shape record
  be<uint32_t> arena_handle;  // the frame-arena block of its snapshot (at +48 of the block)
  uint8_t kind;  // GameObjectKind
  uint8_t serial;
  uint8_t list_codes;  // the world's band sets: activity list code << 4 | view list code; not set at creation
  uint8_t byte51;
  be<uint16_t> activity_index;  // the entry in its activity-set list, 0xFFFF for none
  be<uint16_t> view_index;      // the entry in its view-set list, 0xFFFF for none
  be<uint32_t> ref56;  // a heap pointer the collector relocates; not set at creation
  be<uint32_t> box_written;  // the bounds word: kBoxWritten when the bounds change; shared (ObjectCellWord*)
};
static_assert(offsetof(GameObject, state) == 2 && offsetof(GameObject, type) == 4);
static_assert(offsetof(GameObject, flags8) == 8 && offsetof(GameObject, byte9) == 9 &&
              offsetof(GameObject, draw_bits) == 10 && offsetof(GameObject, flags11) == 11);
static_assert(offsetof(GameObject, record8) == 12 && offsetof(GameObject, transform) == 16 &&
              offsetof(GameObject, render) == 20 && offsetof(GameObject, owner) == 24);
static_assert(offsetof(GameObject, physics) == 28 && offsetof(GameObject, anim) == 32 &&
              offsetof(GameObject, ext) == 36 && offsetof(GameObject, bounds) == 40);
static_assert(offsetof(GameObject, arena_handle) == 44 && offsetof(GameObject, kind) == 48 &&
              offsetof(GameObject, serial) == 49);
static_assert(offsetof(GameObject, list_codes) == 50 && offsetof(GameObject, byte51) == 51 &&
              offsetof(GameObject, activity_index) == 52 && offsetof(GameObject, view_index) == 54);
static_assert(offsetof(GameObject, ref56) == 56 && offsetof(GameObject, box_written) == 60);
static_assert(sizeof(GameObject) == 64);

// The state flags and the cell word are stored by the script's object writes on the main thread
// while the present job's map walk reads them in the same frame, with no dependency between the
// two jobs: both sides go through these, one whole access each (docs/architecture.md, "Thread
// safety").
inline uint16_t ObjectStateLoad(const GameObject& o) { return orvix::load_shared_be(o.state); }
inline void ObjectStateStore(GameObject& o, uint16_t flags) { orvix::store_shared_be(o.state, flags); }
inline uint32_t ObjectCellWordLoad(const GameObject& o) { return orvix::load_shared_be(o.box_written); }
inline void ObjectCellWordStore(GameObject& o, uint32_t word) { orvix::store_shared_be(o.box_written, word); }

// GameObject::kind values that other routines act on.
struct GameObjectKind {
  static constexpr uint8_t kCountedEntry = 1;  // forces an extension; stands as a CountedRecord40 entry
  static constexpr uint8_t kDropsRender = 3;   // the frame step removes its render object at the end
};

// GameObject::flags11 bits seen by the object record's own routines.
struct ObjectFlags11Bits {
  static constexpr uint8_t kInWorld = 0x01;          // cleared when the object leaves the world
  static constexpr uint8_t kOwnerLinked = 0x02;      // cleared when kOwnerLink is removed
  static constexpr uint8_t kLargeObjectArray = 0x04; // the object array grows to 511 in steps of 32
};

// 80 bytes, zero-filled at creation: the parts hung on the object, by their type bits, and the two
// flag words that scripts keep on the object.
struct ObjectExtension {
  be<uint32_t> loaded_record;  // kLoadedRecord
  be<uint32_t> component_set;  // ComponentSet (kComponentSet), 0 = none
  be<uint32_t> sound_emitter;  // the sound front end's record (kSoundRecord)
  be<uint32_t> parts;          // the parts object (kPartsObject): the dependent record
  be<uint32_t> physics_side;   // PhysicsSideRecord (kPhysicsSide), holding one count of it
  be<uint32_t> object_array;   // game-object pointers (kObjectArray)
  be<uint16_t> object_capacity;
  be<uint16_t> object_count;
  be<uint32_t> record216;       // ObjectRecord216 (kRecord216)
  be<uint32_t> counted_record;  // the CountedRecord40 whose entry stands for the object
  be<uint32_t> child_table;     // ObjectChildTable (kChildTable), or 0
  uint8_t unused40[4];
  be<uint32_t> contacts;  // LockedVector (kContactsEnabled), 0 = none
  be<uint32_t> word48;    // kExtWord48
  be<uint32_t> manager_list;  // manager-list record (kManagerList)
  uint8_t byte56;  // kExtBytes56; bit 7 cleared on removal from the world
  uint8_t byte57;  // kExtBytes56
  uint8_t padding58[2];
  be<uint32_t> batch_binding;   // kEffectTree
  be<uint32_t> area_side;       // kAreaQuery
  be<uint32_t> instance_entry;  // kInstanceEntry: its TubeInstance slot of the slot table
  be<uint32_t> script_flags_a;  // the scripts' own flag words (NativeSetObjectFlags and the rest)
  be<uint32_t> script_flags_b;
};
static_assert(offsetof(ObjectExtension, component_set) == 4 && offsetof(ObjectExtension, sound_emitter) == 8);
static_assert(offsetof(ObjectExtension, parts) == 12 && offsetof(ObjectExtension, child_table) == 36);
static_assert(offsetof(ObjectExtension, physics_side) == 16 && offsetof(ObjectExtension, object_array) == 20 &&
              offsetof(ObjectExtension, object_capacity) == 24 && offsetof(ObjectExtension, object_count) == 26);
static_assert(offsetof(ObjectExtension, record216) == 28 && offsetof(ObjectExtension, counted_record) == 32);
static_assert(offsetof(ObjectExtension, contacts) == 44 && offsetof(ObjectExtension, word48) == 48 &&
              offsetof(ObjectExtension, manager_list) == 52 && offsetof(ObjectExtension, byte56) == 56 &&
              offsetof(ObjectExtension, byte57) == 57);
static_assert(offsetof(ObjectExtension, area_side) == 64 && offsetof(ObjectExtension, instance_entry) == 68);
static_assert(offsetof(ObjectExtension, batch_binding) == 60);
static_assert(offsetof(ObjectExtension, script_flags_a) == 72 && offsetof(ObjectExtension, script_flags_b) == 76);
static_assert(sizeof(ObjectExtension) == 80);

inline constexpr uint32_t kBoxWritten = 0x80000000;  // GameObject::box_written

// The object's children: from +8, count child GameObjects (or 0), then counted CountedRecord40
// records (or 0).
struct ObjectChildTable {
  be<uint16_t> count;
  uint8_t counted;
  uint8_t flags;
  be<uint32_t> registry_word;
};
static_assert(offsetof(ObjectChildTable, counted) == 2 && offsetof(ObjectChildTable, flags) == 3);
static_assert(offsetof(ObjectChildTable, registry_word) == 4 && sizeof(ObjectChildTable) == 8);
inline uint32_t ObjectChildAddress(uint32_t table, uint32_t index) {
  return table + uint32_t(sizeof(ObjectChildTable)) + 4 * index;
}

// 8 bytes from the heap (kRecord8).
struct ObjectRecord8 {
  be<uint16_t> word0;
  be<uint16_t> word2;  // cleared again on removal from the world
  uint8_t bytes4[4];   // 0xFF at creation
};
static_assert(offsetof(ObjectRecord8, word2) == 2 && sizeof(ObjectRecord8) == 8);

// The transform record: 12, 24, 64 or 128 bytes by kFullTransform and kSavedTransform.
inline constexpr uint32_t kTransformPositionBytes = 12;
inline constexpr uint32_t kTransformMatrixBytes = 64;
inline constexpr uint32_t ObjectTransformBytes(uint32_t type) {
  const uint32_t one = (type & ObjectTypeBits::kFullTransform) ? kTransformMatrixBytes : kTransformPositionBytes;
  return (type & ObjectTypeBits::kSavedTransform) ? 2 * one : one;
}
inline constexpr uint32_t kMatrixTranslationOffset = 48;  // the position in a matrix transform

// One entry of ObjectBindingTable.
struct ObjectBindingEntry {
  be<uint32_t> object;  // 0 after the object was released
  be<uint32_t> render;
  uint8_t context_byte;
  uint8_t padding9[3];
  be<uint32_t> context_word;
  be<uint32_t> args[3];
  math::Vec3 vectors[2];
};
static_assert(offsetof(ObjectBindingEntry, context_word) == 12 && offsetof(ObjectBindingEntry, args) == 16 &&
              offsetof(ObjectBindingEntry, vectors) == 28 && sizeof(ObjectBindingEntry) == 52);
inline constexpr uint32_t kObjectBindingCapacity = 128;
struct ObjectBindingTable {
  be<uint32_t> count;
  ObjectBindingEntry entries[kObjectBindingCapacity];
};
static_assert(sizeof(ObjectBindingTable) == 4 + 52 * kObjectBindingCapacity);

// The bounds record, by its kind bit: kBoundsBox the world box only (24 bytes), kLocalBox the
// world box and the local box around the position (48), kOrientedBounds both with a matrix and a
// tail (124).
struct ObjectBounds {
  math::Aabb world;
  math::Aabb local;
  math::Matrix44 matrix;
  be<uint32_t> tail[3];
};
static_assert(offsetof(ObjectBounds, local) == 24 && offsetof(ObjectBounds, matrix) == 48);
static_assert(sizeof(ObjectBounds) == 124);
inline constexpr uint32_t kBoundsBoxBytes = 24;
inline constexpr uint32_t kLocalBoxBoundsBytes = 48;
inline constexpr uint32_t kOrientedBoundsBytes = 124;
// The bytes of the bounds record that the type word's bounds bits name (0 without them).
inline constexpr uint32_t ObjectBoundsBytes(uint32_t type) {
  if (type & ObjectTypeBits::kOrientedBounds) return kOrientedBoundsBytes;
  if (type & ObjectTypeBits::kLocalBox) return kLocalBoxBoundsBytes;
  if (type & ObjectTypeBits::kBoundsBox) return kBoundsBoxBytes;
  return 0;
}

// The first bytes of the linked record (the physics representation) as the object services read
// them.
struct LinkedRecordHead {
  uint8_t busy;  // not 0 while the record is in use elsewhere
  uint8_t skeleton_posed;  // set when its object's skeleton has been posed
  uint8_t bytes2[7];
  uint8_t moved;  // marked when the object moves
};
static_assert(offsetof(LinkedRecordHead, moved) == 9);

// The first bytes of the parts object (extension +12 with kPartsObject), the object's dependent
// record, as the accessors and natives reach them.
struct PartsObjectHead {
  be<uint16_t> flags;
  uint8_t byte2;
  uint8_t flag_changed;  // cleared when the second flag byte is set
  uint8_t bytes4[4];
  be<uint16_t> part_flags;
};
struct PartsObjectFlags {
  static constexpr uint16_t kAnchorBits = 0x0002 | 0x0008;  // raised when the object is placed by an anchor
};
static_assert(offsetof(PartsObjectHead, flag_changed) == 3 && offsetof(PartsObjectHead, part_flags) == 8);

// The ComponentSet of a game object through its script binding; 0 for no object, no extension or
// no set.
uint32_t GameObjectComponentSet(uint32_t object);
// The object's area-side record (an areas::AreaAgent): 0 unless its type word has both
// kAreaQuery and kExtension and it has an extension.
uint32_t AreaSideRecord(uint32_t object);

}  // namespace tarn::objects
