// The ambient areas' connection with the game and the engine core: AmbientApiInit takes the
// game's configuration once and makes the ambient client and the engine-core object, whose
// callback routines answer the engine core for an area's voice blocks; AmbientApiShutdown
// destroys every area and the client. Both hold mutex A; the callback routines run inside
// whatever lock the engine core holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct AmbientApiConfig {
  be<uint32_t> enable;  // non-zero: make the ambient client (positioned areas)
  be<uint32_t> listener_callbacks[2];
  be<uint32_t> host_callbacks[11];
  be<uint32_t> owner;
};
static_assert(offsetof(AmbientApiConfig, host_callbacks) == 12 && sizeof(AmbientApiConfig) == 60);

// Always 1; a second call, or a configuration that cannot be read, changes nothing.
uint32_t AmbientApiInit(uint32_t config);
void AmbientApiShutdown();
// The item entries of the engine-core object; kSoundFail while it is not made.
uint32_t AmbientApiItemsReset(uint32_t description, uint32_t byte);
uint32_t AmbientApiItemSetParams(uint32_t index, uint32_t key, uint32_t flag, uint32_t source);
uint32_t AmbientApiItemSetFlag(uint32_t index_word, uint32_t flag);

// The game's report callback A (or B), 0 to clear, and the registrations of the client and the
// object for the matching trampoline.
void AmbientApiReportASet(uint32_t callback);
void AmbientApiReportBSet(uint32_t callback);
// Each entry's second word, a voice block, becomes its area's owner word; then the game's report
// callback gets (count, array). Entries are 8 bytes for A, 20 for B; an array that cannot be
// read whole is dropped.
void AmbientReportA(uint32_t ignored, uint32_t count, uint32_t array);
void AmbientReportB(uint32_t ignored, uint32_t count, uint32_t array);
// The engine core's report routines: a count of 0 reports nothing.
void AmbientReportATrampoline(uint32_t count, uint32_t array);
void AmbientReportBTrampoline(uint32_t count, uint32_t array);

// The engine core's callbacks; block is an area voice block, whose following word is its area.
void AmbientObjectPosition(uint32_t block, uint32_t out);
// out: the bed voice count, then per voice its plain position and its index (16 bytes each).
void AmbientObjectElementPositions(uint32_t block, uint32_t out);
void AmbientObjectVector(uint32_t block, uint32_t out);
void AmbientObjectOwnerValues(uint32_t block, uint32_t ignored, uint32_t out_a, uint32_t out_b, uint32_t out_c);
uint32_t AmbientObjectOwnerSlot4(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
uint32_t AmbientObjectOwnerSlot5(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
uint32_t AmbientObjectOwnerSlot7(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
uint32_t AmbientObjectOwnerFlag(uint32_t block);
void AmbientClientPosition(uint32_t block, uint32_t out, uint32_t out_word);
// The host's point callback for a non-zero flag, else 0.
uint32_t AmbientClientPointQuery(uint32_t block, uint32_t point, uint32_t arg, uint32_t flag);

}  // namespace tarn::sound
