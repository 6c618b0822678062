// API group B's ambient area entries. Each holds mutex A for its whole run and accepts an area
// only while it is listed in AmbientAreaList; an area leaves the list before it is freed.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct AmbientLayerGlobals {
  be<uint32_t> listener_callbacks[2];  // (out Vec3): the listener's position, its second vector
  // The voice context words of plain and positioned areas: the engine-core object's handle and
  // the client record; all ones while not made.
  be<uint32_t> contexts[2];
  be<uint32_t> positioning;  // 0 refuses positioned areas (no client asked for)
  be<uint32_t> initialised;     // 0 refuses every create
  be<uint32_t> point_callback;  // the host's slot 9, asked by the client's point query
  be<uint32_t> report_callbacks[2];  // the game's reports A and B, (count, array), or 0
};
static_assert(offsetof(AmbientLayerGlobals, positioning) == 16 && sizeof(AmbientLayerGlobals) == 36);

extern bridge::PlacedGuestGlobal<AmbientLayerGlobals> g_ambient_layer;

// AmbientAreaList: the engine's API group B list, payloads the live areas in creation order.
uint32_t AmbientAreaList();

inline constexpr uint32_t kAmbientEntryFailed = 0xFFFFFFFF;

inline constexpr uint32_t kAmbientObjectPlain = 0;
inline constexpr uint32_t kAmbientClientPositioned = 1;

// The area's address, or -1; -1 before AmbientApiInit.
uint32_t AmbientAreaCreateEntry(uint32_t desc, uint32_t owner);
void AmbientAreaUpdateEntry();
void AmbientAreaDestroyEntry(uint32_t area);
void AmbientAreaRequestEntry(uint32_t area, float level, uint32_t time);
void AmbientAreaRequestOffEntry(uint32_t area, float level, uint32_t time);
// 1 for an area that is not listed.
uint32_t AmbientAreaFinishedEntry(uint32_t area);
void AmbientAreaPauseEntry(uint32_t area, uint32_t flags, float time);
void AmbientAreaResumeEntry(uint32_t area, uint32_t flags, float time);
void AmbientAreaPauseAllEntry(uint32_t flags, float time);
void AmbientAreaResumeAllEntry(uint32_t flags, float time);
// A duration not above zero destroys the area at once; otherwise the update destroys it once
// the fade has ended.
void AmbientAreaFadeEntry(uint32_t area, float duration, uint32_t curve);
uint32_t AmbientAreaScatterEntry(uint32_t area, uint32_t params);
// These three take the address of the caller's handle word; 0 when it cannot be read or names no
// listed area.
uint32_t AmbientAreaOneShotSoundEntry(uint32_t handle, uint32_t id);
uint32_t AmbientAreaSoundsEntry(uint32_t handle, uint32_t list, float time, uint32_t flags);
uint32_t AmbientAreaGainEntry(uint32_t handle, float gain, float time, uint32_t mode);
// The node of a listed area, else 0; 0 and -1 are never listed.
uint32_t AmbientAreaListed(uint32_t area);

}  // namespace tarn::sound
