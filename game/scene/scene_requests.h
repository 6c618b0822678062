// The scene's request list: 16-byte requests {object, three words} that level scripts post for the
// scene renderer, held in the scene record whose address the global word below holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct SceneRequest {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> a;
  orvix::be<uint32_t> b;
  orvix::be<uint32_t> c;
};
static_assert(sizeof(SceneRequest) == 16);

// The part of the scene record that the request list occupies; capacity requests follow the header.
struct SceneRequestRecord {
  uint8_t bytes0[36];
  orvix::be<uint32_t> request_count;
  orvix::be<uint32_t> request_capacity;
  SceneRequest requests[1];
};
static_assert(offsetof(SceneRequestRecord, request_count) == 36 && offsetof(SceneRequestRecord, request_capacity) == 40);
static_assert(offsetof(SceneRequestRecord, requests) == 44);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kSceneRequestRecord{0x828F1808};

}  // namespace tarn::scene
