#include "game/physics/physics_command_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <set>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/physics/physics_log.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_command_list{"physics.command_list"};

namespace {

uint32_t Word(uint32_t address, uint32_t i) { return core::GuestRef<be<uint32_t>>(address + 4 * i); }

constexpr uint64_t kGuestMemoryEnd = uint64_t(1) << 32;

// The capacity that pushing n words one by one would leave (the U32Vector growth rule), so that a
// command's words go in after one growth or not at all.
uint32_t CapacityAfterPushes(uint32_t capacity, uint32_t count, uint32_t n) {
  for (uint32_t k = 1; k <= n; ++k) {
    const uint32_t need = count + k;
    if (capacity >= need) continue;
    uint64_t grown = capacity != 0 ? 2 * uint64_t(capacity) : need;
    while (grown < need) grown *= 2;
    capacity = uint32_t(std::min<uint64_t>(grown, core::kVectorCapacityLimit));
  }
  return capacity;
}

// Whether the first count words of the vector lie in its storage and inside guest memory.
bool WordsFit(const core::U32Vector& words, uint32_t count) {
  return words.count >= 0 && words.count <= words.capacity && uint64_t(words.data) + 4 * uint64_t(count) <= kGuestMemoryEnd;
}

// Room for n more words in the list's storage, grown at most once; false when the heap, the
// growth rule or guest memory has none.
bool ReserveWords(uint32_t list, uint32_t n) {
  const uint32_t vector = list + uint32_t(offsetof(PhysicsCommandList, words));
  const core::U32Vector& words = core::GuestRef<core::U32Vector>(vector);
  const uint32_t need = uint32_t(int32_t(words.count)) + n;
  if (!WordsFit(words, need)) return false;
  const uint32_t capacity = uint32_t(int32_t(words.capacity));
  if (need <= capacity) return true;
  const uint32_t grown = CapacityAfterPushes(capacity, uint32_t(int32_t(words.count)), n);
  if (grown < need) return false;
  core::VectorGrow32(vector, grown);
  return uint32_t(int32_t(core::GuestRef<core::U32Vector>(vector).capacity)) >= need;
}

// Whether a post of id names a list and a command; logged otherwise.
bool PostNamesCommand(uint32_t list, uint32_t id) {
  if (list == 0) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "physics command {} posted before the command list exists", id);
    return false;
  }
  if (id > PhysicsCommandId::kLast) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "physics command {} refused: no such command", id);
    return false;
  }
  return true;
}

// Appends the id and the payload's words to the recording list. The words are copied bit for bit,
// in guest order. When the storage must grow they go through a buffer of their own first: the
// poster's buffer may lie in the block that growing replaces.
uint32_t Record(uint32_t list, uint32_t id, const uint8_t* payload, uint32_t bytes) {
  const uint32_t n = bytes / 4;
  const uint32_t total = 1 + n;
  core::U32Vector& words = core::GuestRef<PhysicsCommandList>(list).words;
  const uint32_t count = uint32_t(int32_t(words.count));
  if (count + total <= uint32_t(int32_t(words.capacity)) && WordsFit(words, count + total)) {
    be<uint32_t>* to = &core::GuestRef<be<uint32_t>>(words.data + 4 * count);
    to[0] = id;
    std::memmove(to + 1, payload, bytes);
    words.count = int32_t(count + total);
    return n;
  }
  std::array<be<uint32_t>, kPhysicsPayloadMaxBytes / 4> copy;
  std::memcpy(copy.data(), payload, bytes);
  if (!ReserveWords(list, total)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "physics command {} not recorded: no room for {} more words", id, total);
    return 0;
  }
  core::U32Vector& grown = core::GuestRef<PhysicsCommandList>(list).words;
  be<uint32_t>* to = &core::GuestRef<be<uint32_t>>(grown.data + 4 * count);
  to[0] = id;
  std::memcpy(to + 1, copy.data(), bytes);
  grown.count = int32_t(count + total);
  return n;
}

}  // namespace

uint32_t PhysicsCommandPost(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes) {
  if (!PostNamesCommand(list, id)) return 0;
  const uint32_t n = kPhysicsCommandWords[id];
  if (bytes != 4 * n || payload == 0 || payload > 0xFFFFFFFFu - bytes) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "physics command {} refused: a payload of {} bytes at {:#x}, not {} bytes",
                             id, bytes, payload, 4 * n);
    return 0;
  }
  if (core::GuestRef<PhysicsCommandList>(list).recording == 0) {
    PhysicsCommandExecute(list, id, payload, bytes);
    return n;
  }
  return Record(list, id, &core::GuestRef<uint8_t>(payload), bytes);
}
TARN_GUEST_FUNCTION(PhysicsCommandPost);

uint32_t PhysicsCommandPostHost(uint32_t list, uint32_t id, const void* payload, uint32_t bytes) {
  if (!PostNamesCommand(list, id)) return 0;
  if (bytes != 4 * uint32_t(kPhysicsCommandWords[id]) || payload == nullptr) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "physics command {} refused: a host payload of {} bytes, not {} bytes", id,
                             bytes, 4 * kPhysicsCommandWords[id]);
    return 0;
  }
  const auto* words = static_cast<const uint8_t*>(payload);
  if (core::GuestRef<PhysicsCommandList>(list).recording == 0) {
    PhysicsCommandRun(id, words);
    return bytes / 4;
  }
  return Record(list, id, words, bytes);
}

uint32_t PhysicsCommandReplay(uint32_t /*ignored*/) {
  const uint32_t list = *g_physics_command_list;
  if (list == 0) return 1;
  PhysicsCommandList& l = core::GuestRef<PhysicsCommandList>(list);
  const uint8_t recording = l.recording;
  l.recording = 0;
  l.replay_cursor = l.words.data;
  l.replayed_count = 0;
  uint32_t n = uint32_t(int32_t(l.words.count));
  if (!WordsFit(l.words, n)) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(),
                             "physics command list {:#x}: {} recorded words do not fit its storage; dropped", list,
                             int32_t(l.words.count));
    n = 0;
  }
  // The record does not move (it is not in the game heap), but its storage may: the cursor is
  // read back after every command, since a handler may let the collector move the storage (which
  // relocates replay_cursor).
  uint32_t consumed = 0;
  while (consumed < n) {
    const uint32_t cursor = l.replay_cursor;
    const uint32_t id = Word(cursor, 0);
    if (id > PhysicsCommandId::kLast || kPhysicsCommandWords[id] > n - consumed - 1) {
      ORVIX_LOG_REPEATED_ERROR(PhysicsLog(),
                               "physics command list {:#x}: word {} ({}) starts no whole command; the rest is dropped",
                               list, consumed, id);
      break;
    }
    l.replay_cursor = cursor + 4;
    const uint32_t w = PhysicsCommandExecute(list, id, cursor + 4, 4 * kPhysicsCommandWords[id]);
    l.replayed_count = l.replayed_count + 1;
    consumed += w + 1;
    l.replay_cursor = l.replay_cursor + 4 * w;
  }
  l.words.count = 0;
  l.recording = recording;
  return 1;
}
TARN_GUEST_FUNCTION(PhysicsCommandReplay);

namespace {

// The kit's pose: the rotation by columns (the transpose of the game's rows), then the position.
struct PosePayload {
  be<uint32_t> actor;
  be<float> columns[3][3];
  math::Vec3 position;
};
static_assert(offsetof(PosePayload, columns) == 4 && offsetof(PosePayload, position) == 40);
static_assert(sizeof(PosePayload) == 52 && sizeof(PosePayload) <= kPhysicsPayloadMaxBytes);

}  // namespace

void PhysicsCommandPostComputed(uint32_t actor_record, uint32_t matrix) {
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  PosePayload payload{};
  payload.actor = core::GuestRef<be<uint32_t>>(actor_record);
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) payload.columns[column][row] = m.m[row][column];
  }
  payload.position = {m.m[3][0], m.m[3][1], m.m[3][2]};
  PhysicsCommandPostRecord(PhysicsCommandId::kActorSetPose, payload);
}
TARN_GUEST_FUNCTION(PhysicsCommandPostComputed);

}  // namespace tarn::physics
