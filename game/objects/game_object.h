// The game object's record and its extension, as far as the other subsystems reach into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/shapes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// GameObject::type bits.
struct ObjectTypeBits {
  static constexpr uint32_t kPlaced = 0x00000001;         // transform holds a position
  static constexpr uint32_t kFullTransform = 0x00000002;  // transform holds a Matrix44, not a Vec3
  static constexpr uint32_t kSavedTransform = 0x00000004; // transform's second half: a saved copy
  static constexpr uint32_t kTransformBits = kPlaced | kFullTransform | kSavedTransform;
  static constexpr uint32_t kRenderObject = 0x00000008;   // render (+20): the level record
  static constexpr uint32_t kAnimation = 0x00000010;
  static constexpr uint32_t kOwnerLink = 0x00000020;
  static constexpr uint32_t kLinkedRecord = 0x00000080;   // physics (+28): the linked record
  static constexpr uint32_t kSoundPart = 0x00000100;      // with kSoundRecord: extension +8
  static constexpr uint32_t kExtension = kSoundPart;       // ext (+36) holds the ObjectExtension
  static constexpr uint32_t kBoundsBox = 0x00000200;      // bounds (+40) is an ObjectBounds
  static constexpr uint32_t kPhysicsSide = 0x00000800;
  static constexpr uint32_t kComponentSet = 0x00001000;   // extension +4 holds a ComponentSet
  static constexpr uint32_t kContactsEnabled = 0x00002000;  // extension +44 holds the contact list
  static constexpr uint32_t kLoadedRecord = 0x00004000;    // carries a light (its loaded record)
  static constexpr uint32_t kAttachable = 0x00008000;      // lights attach to its render object
  static constexpr uint32_t kEffectTree = 0x00020000;      // the holder record leads to an effect tree
  static constexpr uint32_t kAreaQuery = 0x00040000;       // with kSoundPart: an area record
  static constexpr uint32_t kBoundsLink = 0x00200000;
  static constexpr uint32_t kSoundRecord = 0x00800000;
  static constexpr uint32_t kChildList = 0x02000000;      // extension +36 holds an ObjectChildList
  static constexpr uint32_t kOwnBox = 0x01000000;         // the update gives it no box of its own
  static constexpr uint32_t kPartsObject = 0x10000000;    // extension +12 holds the parts object
  static constexpr uint32_t kLocalBox = 0x20000000;       // 48-byte bounds; updated without a request
  static constexpr uint32_t kOrientedBounds = 0x40000000; // 124-byte bounds
  static constexpr uint32_t kBoundsBits = kBoundsBox | kLocalBox | kOrientedBounds;
};

// GameObject::state bits.
struct ObjectStateBits {
  static constexpr uint16_t kKeepActive = 0x0001;
  static constexpr uint16_t kKeepShown = 0x0002;
  static constexpr uint16_t kCreated = 0x0004;       // set on the objects that the natives create
  static constexpr uint16_t kUnbounded = 0x0008;     // kept out of the bounds manager
  static constexpr uint16_t kUpdateRequest = 0x0010;
  static constexpr uint16_t kDormant = 0x0020;
  static constexpr uint16_t kHidden = 0x0040;
  static constexpr uint16_t kScaledBox = 0x0100;     // the quick update scales the local box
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
};

// 64 bytes from the game heap; registered kind 7215 under its own address.
struct GameObject {
  be<uint16_t> count;  // reference count
  be<uint16_t> state;
  be<uint32_t> type;
  uint8_t flags8;
  uint8_t byte9;
  uint8_t draw_bits;  // bits 2-3 and 6-7 enter its mesh group key
  uint8_t flags11;
  be<uint32_t> record8;
  be<uint32_t> transform;
  be<uint32_t> render;   // the level record (kRenderObject)
  be<uint32_t> owner;
  be<uint32_t> physics;  // the linked record (kLinkedRecord)
  be<uint32_t> anim;
  be<uint32_t> ext;     // ObjectExtension, or 0: the component record
  be<uint32_t> bounds;  // ObjectBounds (kBoundsBits): the shape record
  be<uint32_t> arena_handle;
  uint8_t kind;
  uint8_t serial;
  uint8_t list_codes;  // the world's band sets: activity list code << 4 | view list code
  uint8_t byte51;
  be<uint16_t> activity_index;  // the entry in its activity-set list, 0xFFFF for none
  be<uint16_t> view_index;      // the entry in its view-set list, 0xFFFF for none
  be<uint32_t> ref56;
  be<uint32_t> box_written;  // the bounds word: kBoxWritten when the bounds change
};
static_assert(offsetof(GameObject, state) == 2 && offsetof(GameObject, type) == 4);
static_assert(offsetof(GameObject, flags8) == 8 && offsetof(GameObject, flags11) == 11);
static_assert(offsetof(GameObject, transform) == 16 && offsetof(GameObject, render) == 20);
static_assert(offsetof(GameObject, physics) == 28 && offsetof(GameObject, bounds) == 40);
static_assert(offsetof(GameObject, box_written) == 60);
static_assert(offsetof(GameObject, ext) == 36);
static_assert(offsetof(GameObject, kind) == 48);
static_assert(offsetof(GameObject, list_codes) == 50 && offsetof(GameObject, activity_index) == 52 &&
              offsetof(GameObject, view_index) == 54);
static_assert(offsetof(GameObject, ref56) == 56);
static_assert(sizeof(GameObject) == 64);

// 72 bytes; the script binding of the object: its ComponentSet and its contact list.
struct ObjectExtension {
  be<uint32_t> loaded_record;
  be<uint32_t> component_set;  // ComponentSet, 0 = none
  be<uint32_t> sound_emitter;  // the sound front end's record
  be<uint32_t> parts;          // the parts object (kPartsObject): the dependent record
  be<uint32_t> physics_side;
  be<uint32_t> object_array;
  be<uint16_t> object_capacity;
  be<uint16_t> object_count;
  be<uint32_t> record216;
  be<uint32_t> counted_record;
  be<uint32_t> child_table;  // ObjectChildList (kChildList), or 0
  be<uint32_t> word40;
  be<uint32_t> contacts;  // LockedVector, 0 = none
  be<uint32_t> word48;
  be<uint32_t> manager_list;
  uint8_t byte56;
  uint8_t byte57;
  uint8_t padding58[2];
  be<uint32_t> batch_binding;
  be<uint32_t> area_side;
  be<uint32_t> instance_entry;
};
static_assert(offsetof(ObjectExtension, component_set) == 4 && offsetof(ObjectExtension, sound_emitter) == 8);
static_assert(offsetof(ObjectExtension, parts) == 12 && offsetof(ObjectExtension, child_table) == 36);
static_assert(offsetof(ObjectExtension, contacts) == 44);
static_assert(offsetof(ObjectExtension, batch_binding) == 60);
static_assert(sizeof(ObjectExtension) == 72);

inline constexpr uint32_t kBoxWritten = 0x80000000;  // GameObject::box_written

// The object's children: a count, then from +8 the addresses of the child GameObjects.
struct ObjectChildList {
  be<uint16_t> count;
  uint8_t padding[6];
};
static_assert(sizeof(ObjectChildList) == 8);
inline uint32_t ObjectChildAddress(uint32_t list, uint32_t index) {
  return list + uint32_t(sizeof(ObjectChildList)) + 4 * index;
}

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

// The first bytes of the linked record (the physics representation) as the object services read
// them.
struct LinkedRecordHead {
  uint8_t busy;  // not 0 while the record is in use elsewhere
  uint8_t bytes1[8];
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

}  // namespace tarn::objects
