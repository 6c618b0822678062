// The world controller's requests and the game frame that carries a switch out: load a world
// ahead, drop it from the loaded slot, switch to it, release a world the game no longer holds;
// the controller's archive reader and its two lookups for the load handlers of other areas.
#pragma once

#include <cstdint>

#include "game/app/world_controller.h"

namespace tarn::app {

// Result codes of the requests.
enum WorldRequestResult : uint32_t {
  kWorldRequestDone = 0,
  kWorldIsLoaded = 1,      // switch: the loaded world; load: loaded already; release: registry busy or current
  kWorldLoadNoChange = 2,  // load: object exists but is not the loaded world; release: done
  kWorldNotRegistered = 3,
  kWorldWrongKind = 4,
  kWorldNoObject = 5,
  kWorldSlotTaken = 6,
  kWorldSwitchPending = 7,
  kWorldIsActive = 8,
  kWorldIsPending = 9,
  kWorldAcquireRefused = 10,
};

// The id of the draw target the reader acquires.
inline constexpr uint32_t kFrameDrawTargetId = 0xFC0B0ABC;

// A zero-filled controller with the words the start-up sets to -1 and the keyed-tables flag set;
// 0 (logged) when the heap has no room.
uint32_t WorldControllerCreate();

// The controller argument is not read: the requests work on kWorldController.
uint32_t WorldSwitchRequest(uint32_t controller, uint32_t world_id, uint8_t release_current, uint8_t flag_b);
uint32_t WorldLoadRequest(uint32_t controller, uint32_t world_id);
uint32_t WorldLoadRelease(uint32_t controller, uint32_t world_id);
// Drops the world from the registered worlds and one reference of it (destroyed at the last);
// refuses the current, the active and the pending world.
uint32_t WorldReleaseRequest(uint32_t ignored, uint32_t world_id);

// Carries out the pending switch; nothing (logged) when none is pending.
void GameFrame(uint32_t controller);

// Removes world from the registered worlds, the later ones moving down; nothing when absent.
void WorldControllerRemove(uint32_t controller, uint32_t world);

// The 64-bit mask (two words, bits 0-31 first) of the slot ids the registered worlds use: without
// a slot-id table every slot while a world is registered; none without a controller or a world.
// It is also the mask of the loaded world sections that a sequence part's masks must meet.
void WorldSlotMaskCompute(uint32_t out, uint32_t ignored);
// The keyed entry of key, following the alias table; 0 when none. An alias chain longer than
// the alias table is a loop: 0 (logged).
uint32_t FindKeyedEntry16(uint32_t controller, uint32_t key);
void WorldEmptyHandler();

// The record reader of the world controller (a load handler): fills the controller from its
// archive record of any length and acquires what the record names.
uint32_t WorldControllerLoad(uint32_t element, uint32_t data_word);

}  // namespace tarn::app
