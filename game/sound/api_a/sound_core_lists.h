// The core's two small lists of 16-byte nodes (the core listener list and the client node list),
// the listener query table, the engine's default parameter record set from a quad, the defaults
// of an object description and the level conversions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundCoreList {
  be<uint32_t> first;  // 0 when empty
  be<uint32_t> last;
  be<uint32_t> count;
};
static_assert(sizeof(SoundCoreList) == 12);

struct SoundCoreListNode {
  be<uint32_t> payload;  // the listener object of a core listener node; 0 for a client node
  be<uint32_t> next;     // 0 = last
  be<uint32_t> previous;  // 0 = first
  be<uint32_t> list;     // the header that holds the node
};
static_assert(offsetof(SoundCoreListNode, list) == 12 && sizeof(SoundCoreListNode) == 16);

inline constexpr uint32_t kSoundDescriptionWords = 12;
struct SoundObjectDescription {
  be<uint32_t> callbacks[kSoundDescriptionWords];  // 0 = no callback
};
static_assert(sizeof(SoundObjectDescription) == 48);

inline constexpr uint32_t kSoundListenerQueryCount = 4;  // position, velocity, front, top

inline constexpr bridge::GuestGlobal<SoundCoreList> g_sound_core_listener_list{0x8264E578};
inline constexpr bridge::GuestGlobal<SoundCoreList> g_sound_client_node_list{0x8264E614};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_core_listener_counter{0x8264E628};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_client_node_counter{0x8264E62C};
inline constexpr bridge::GuestGlobal<be<uint32_t>[kSoundListenerQueryCount]> g_sound_listener_queries{0x8264E630};
// The engine's default callbacks (title image data).
inline constexpr bridge::GuestGlobal<SoundObjectDescription> g_sound_default_description{0x825D0B64};

// Integer levels times this are floats (the inverse of the fixed-point scale).
inline constexpr float kSoundReverseFactor = 1.0f / 65536.0f;
inline constexpr uint32_t kSoundNoCoreListener = 0xFFFFFFFF;

// The core listener's node, or kSoundNoCoreListener when one exists already, no node can be had
// or mutex A cannot be taken.
uint32_t SoundCoreListenerCreate();
void SoundCoreListenerDestroyAll();
void SoundCoreSetListenerQueries(uint32_t queries);
// A new client node at the end of the client list; 0 when none can be had or mutex A cannot be
// taken.
uint32_t SoundClientNodeCreate();
// Under the caller's mutex A.
void SoundClientNodesFree();
void SoundDefaultParamsSet(uint32_t quad);
void SoundObjectDescriptionFill(uint32_t destination, uint32_t source);
float SoundLevelToFloat(uint32_t level);
float SoundCurveLevel(float position, uint32_t curve);

}  // namespace tarn::sound
