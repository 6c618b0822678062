// Any bytes as a kit contact pair's stream handed to the contact report: byte 0 holds the event
// bits, byte 1 which sides collect (bit 0 the first, bit 1 the second; bit 2: both actors belong to
// one object), the rest the stream's big-endian words, in which the words kShapeMarker to
// kShapeMarker + 3 stand for the first actor's two shapes and the second's. The report reads no
// word outside guest memory, no list holds more than 128 records, and every record names the
// pair's objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_extension.h"
#include "game/physics/contact_report.h"
#include "game/physics/physics_body.h"
#include "orvix/physics/kit.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {

inline constexpr uint32_t kShapeMarker = 0xA0000000;
inline constexpr size_t kContactStreamSizeLimit = 1u << 14;

inline void ContactStreamInputRun(const uint8_t* data, size_t size) {
  namespace kit = orvix::physics;
  using core::GuestRef;
  if (size < 2 || size > kContactStreamSizeLimit) return;
  DataArchiveEnvironment env;
  kit::KitReset();
  kit::KitSceneDesc scene_desc;
  const uint32_t scene = kit::KitSdkCreateScene(kit::KitSdkGetSingleton(), scene_desc);
  if (scene == 0) std::abort();

  uint32_t objects[2] = {0, 0}, lists[2] = {0, 0}, actors[2] = {0, 0};
  std::vector<uint32_t> shapes;
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && (data[1] & 4) != 0) {
      objects[1] = objects[0];
      lists[1] = lists[0];
    } else {
      const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
      const uint32_t body = core::NewLockedZeroed(sizeof(physics::PhysicsBody));
      const uint32_t list = core::NewLockedZeroed(sizeof(core::ByteArray));
      const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
      const uint32_t touch = core::NewLockedZeroed(sizeof(objects::ObjectRecord216));
      if (object == 0 || body == 0 || list == 0 || ext == 0 || touch == 0) std::abort();
      GuestRef<physics::PhysicsBody>(body).contacts = list;
      GuestRef<physics::PhysicsBody>(body).contact_kind = (data[1] >> side) & 1 ? physics::kContactKindCollects : 0;
      objects::GameObject& o = GuestRef<objects::GameObject>(object);
      o.type = objects::ObjectTypeBits::kPhysicsRep | objects::ObjectTypeBits::kRecord216;
      o.physics = body;
      o.ext = ext;
      GuestRef<objects::ObjectExtension>(ext).record216 = touch;
      objects[side] = object;
      lists[side] = list;
    }
    kit::KitShapeDesc sphere;
    kit::KitActorDesc desc;
    desc.global_pose.position = {0, 0, 10.0f * float(side)};
    desc.shapes = {sphere, sphere};
    actors[side] = kit::KitSceneCreateActor(scene, desc);
    if (actors[side] == 0) std::abort();
    for (const uint32_t shape : kit::KitActorGetShapes(actors[side])) shapes.push_back(shape);
    const uint32_t record = core::NewLockedZeroed(sizeof(physics::PhysicsActorRecord));
    if (record == 0) std::abort();
    GuestRef<physics::PhysicsActorRecord>(record).owner = objects[side];
    kit::KitActorSetUserData(actors[side], record);
  }

  const uint32_t words = uint32_t((size - 2) / 4);
  const uint32_t pair = core::NewLockedZeroed(uint32_t(sizeof(kit::KitContactPairRecord)) + 4 * words);
  if (pair == 0) std::abort();
  kit::KitContactPairRecord& p = GuestRef<kit::KitContactPairRecord>(pair);
  p.actors[0] = actors[0];
  p.actors[1] = actors[1];
  p.stream = pair + uint32_t(sizeof(kit::KitContactPairRecord));
  for (uint32_t i = 0; i < words; ++i) {
    const uint8_t* w = data + 2 + 4 * i;
    uint32_t word = uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
    if (word - kShapeMarker < shapes.size()) word = shapes[word - kShapeMarker];
    GuestRef<orvix::be<uint32_t>>(p.stream + 4 * i) = word;
  }
  physics::ContactReportNotify(0, pair, data[0] & 0xF);

  for (const uint32_t list : lists) {
    const core::ByteArray& a = GuestRef<core::ByteArray>(list);
    if (a.count > physics::kContactListLimit) std::abort();
    for (uint32_t i = 0; i < a.count; ++i) {
      const physics::ContactRecord& r = GuestRef<physics::ContactRecord>(a.data + physics::kContactRecordBytes * i);
      if (r.objects[0] != objects[0] || r.objects[1] != objects[1]) std::abort();
    }
  }
  kit::KitReset();
}

}  // namespace tarn::test
