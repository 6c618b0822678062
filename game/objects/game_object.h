// The game object's record and its extension, as far as the other subsystems reach into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// GameObject::type bits.
struct ObjectTypeBits {
  static constexpr uint32_t kComponentSet = 0x00001000;  // extension +4 holds a ComponentSet
};

// 64 bytes from the game heap; registered kind 7215 under its own address.
struct GameObject {
  be<uint16_t> count;  // reference count
  be<uint16_t> state;
  be<uint32_t> type;
  uint8_t flags8;
  uint8_t byte9;
  uint8_t byte10;
  uint8_t flags11;
  be<uint32_t> record8;
  be<uint32_t> transform;
  be<uint32_t> render;
  be<uint32_t> owner;
  be<uint32_t> physics;
  be<uint32_t> anim;
  be<uint32_t> ext;  // ObjectExtension, or 0
  be<uint32_t> bounds;
  be<uint32_t> arena_handle;
  uint8_t kind;
  uint8_t serial;
  uint8_t byte50;
  uint8_t byte51;
  be<uint16_t> half52;
  be<uint16_t> half54;
  be<uint32_t> ref56;
  be<uint32_t> box_written;
};
static_assert(offsetof(GameObject, type) == 4);
static_assert(offsetof(GameObject, ext) == 36);
static_assert(offsetof(GameObject, kind) == 48);
static_assert(offsetof(GameObject, ref56) == 56);
static_assert(sizeof(GameObject) == 64);

// 72 bytes; the script binding of the object: its ComponentSet and its contact list.
struct ObjectExtension {
  be<uint32_t> loaded_record;
  be<uint32_t> component_set;  // ComponentSet, 0 = none
  be<uint32_t> sound_emitter;
  be<uint32_t> parts;
  be<uint32_t> physics_side;
  be<uint32_t> object_array;
  be<uint16_t> object_capacity;
  be<uint16_t> object_count;
  be<uint32_t> record216;
  be<uint32_t> counted_record;
  be<uint32_t> child_table;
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
static_assert(offsetof(ObjectExtension, component_set) == 4);
static_assert(offsetof(ObjectExtension, contacts) == 44);
static_assert(offsetof(ObjectExtension, batch_binding) == 60);
static_assert(sizeof(ObjectExtension) == 72);

// The ComponentSet of a game object through its script binding; 0 for no object, no extension or
// no set.
uint32_t GameObjectComponentSet(uint32_t object);

}  // namespace tarn::objects
