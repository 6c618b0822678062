// The API group's client records and the removal of geometries: a client owns an engine-core
// sound object described by the engine's own callbacks; a geometry goes with its portals first.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A listed client of the nine callback words, with its engine-core object; 0 without an engine
// or a block.
uint32_t SoundClientCreate(uint32_t description, uint32_t owner);
// Unlists and deletes a listed record; a record the engine does not list is left alone (a second
// delete would free it twice).
void SoundClientDelete(uint32_t record);
// A listed record's report callback A (or B) and the engine core's registration of its object
// for reports A (or B): the engine's report routine, or none for callback 0. A record that is
// not listed is left untouched.
void SoundClientReportASet(uint32_t record, uint32_t callback);
void SoundClientReportBSet(uint32_t record, uint32_t callback);
// A listed record's engine-core object ramps to level over time along the curve word.
void SoundClientRamp(uint32_t record, float time, float level, uint32_t word);
// The engine core's item operations on the record's object; kSoundFail without an engine. The
// record is read only while listed (kSoundFail otherwise).
uint32_t SoundClientItemsReset(uint32_t record, uint32_t description);
uint32_t SoundClientItemSetParams(uint32_t record, uint32_t index, uint32_t key, uint32_t values, uint32_t word);
uint32_t SoundClientItemSetFlag(uint32_t record, uint32_t index, uint32_t flag);
// Without the lock or an engine (the engine core takes mutex A): the 12 bytes at source become the
// voice-data callbacks of the record's engine-core object; a record that cannot be read is left.
void SoundClientVectorSet(uint32_t record, uint32_t source);
// 1 when the listed geometry and every portal of it went; a portal that cannot be destroyed keeps
// the geometry (0). Sources and listeners that lay in it lie in none until their next poll.
uint32_t SoundGeometryRemove(uint32_t geometry);
// The largest value a geometry link takes; the smallest is the path layer's zero.
inline constexpr float kSoundLinkValueMax = 1.0f;
// The value of the listed geometry's first link of that id, clamped into [zero, max] (reported
// when it was out of range, NaN too); nothing for an unlisted geometry or an id no link carries.
void SoundGeometryLinkValueSet(uint32_t geometry, int32_t link_id, float value);
// 1 when the list became empty.
uint32_t SoundGeometryRemoveAll();

}  // namespace tarn::sound
