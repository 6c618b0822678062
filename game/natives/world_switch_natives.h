// The natives through which level scripts load, poll, switch to and release worlds, list the
// loaded worlds and look ids up in the object registry. They only ask the world controller's
// requests; the game frame carries a switch out. A world is an object-registry entry of the world
// kind; an unregistered id, -1 and an id of another kind are answered, never trapped.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The kind that NativeIsKindTaggedId tests for.
inline constexpr uint16_t kTaggedIdKind = 0x48A3;
// The id last passed to NativeAcquireResourceById, and the slot its object is delivered to.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kAcquiredResourceId{0x8264A134};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kAcquiredResource{0x8266B430};

// Always 1, whatever the request answered: scripts learn of a load by polling.
uint32_t NativeRequestWorldLoad(uint32_t world_id);
// 1 once the world's load has finished (the poll that sees it clears the load state).
uint32_t NativeIsWorldReady(uint32_t world_id);
uint32_t NativeRequestWorldSwitch(uint32_t world_id, uint8_t release_current, uint8_t second_byte);
uint32_t NativeReleaseWorld(uint32_t world_id);
uint32_t NativeGetLoadedWorldCount();
// -1 for an index at or past the count, an empty slot or a world the registry does not hold.
uint32_t NativeGetLoadedWorldId(uint32_t index);
// -1 without a current world, or when the registry does not hold it.
uint32_t NativeGetCurrentWorldId();
uint32_t NativeIsResourceQueueIdle();
uint32_t NativeAcquireResourceById(uint32_t id);
uint32_t NativeIsKindTaggedId(uint32_t id);
// 1.0 for a registered id of any kind, else 0.0.
float NativeIsIdRegistered(uint32_t id);

}  // namespace tarn::natives
