// The API group's plain entries: each holds the group's section, reads the running engine and
// forwards to its routine with the engine first, or answers its value for no engine.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The game's listener and axes callbacks: the word at word_address becomes the engine's; nothing
// without an engine or for a word that cannot be read.
void SoundApiBListenerCallbackSet(uint32_t word_address);
void SoundApiBAxesCallbackSet(uint32_t word_address);
// 0 without an engine.
float SoundApiBRateSet(float rate);
float SoundApiBFactorSet(float value);
void SoundApiBProcessingDisable();
void SoundApiBProcessingEnable();
void SoundApiBListenerGet(uint32_t floats_out, uint32_t word_out);
// SoundProcAxesGet into two outputs of two floats; nothing without an engine or for an output that
// cannot be written.
void SoundApiBAxesGet(uint32_t out_a, uint32_t out_b);
uint32_t SoundApiBSourceCount();
// The worker's load (SoundProcLoadGet) and the source count through count_out (when not 0 and
// writable); kSoundProcNoValue without an engine.
float SoundApiBLoadGet(uint32_t count_out);
// PathQuery on the running engine; 0 without one.
uint32_t SoundApiBRouteQuery(float start_x, float start_y, uint32_t start_region, float end_x, float end_y,
                             uint32_t end_region, uint32_t length_out, uint32_t bend_out, uint32_t pairs,
                             uint32_t max_pairs);
// 0 for geometry 0 without a call.
uint32_t SoundApiBGeometryImageSize(uint32_t geometry);
uint32_t SoundApiBGeometryWrite(uint32_t geometry, uint32_t buffer, uint32_t size);
uint32_t SoundApiBGeometryLoad(uint32_t image, uint32_t size);
uint32_t SoundApiBLinkRename(int32_t old_id, int32_t new_id);
// SoundProcReturnZero: 0, with or without an engine.
uint32_t SoundApiBZero(uint32_t a, uint32_t b);
// Two entries of the table that return at once.
void SoundApiBNoOp();
// The engine core's SoundObjectFloatQuery of the handle at handle_address; no section and no
// engine read.
float SoundApiForwardC(uint32_t handle_address);

// The source entries: mutex A, then the group's section. A client word that names no listed
// client record is refused (-1, 0 or nothing).
void SoundApiBUpdate();
// A sound for the key (SoundSourceStart): the word at word_address is the start's selector, the
// sound word of its instance record, copied to a private word first so that nothing the start
// does reaches the caller's; a word that cannot be read is refused (-1), as without an engine.
int32_t SoundApiBSourceStart(uint32_t context, uint32_t client, uint32_t word_address, uint32_t a, uint32_t b,
                             float time);
// SoundApiBSourceStart with b = 0.
int32_t SoundApiBSourceStartSimple(uint32_t context, uint32_t client, uint32_t word_address, uint32_t a, float time);
uint32_t SoundApiBSourceRemove(uint32_t context, uint32_t client);
void SoundApiBSourceStop(uint32_t context, uint32_t client, uint32_t word, float time);
// Every source of the client (the group B class object): stopped, paused or resumed; a time of
// the zero constant acts at once.
void SoundApiBClientStop(uint32_t client, uint32_t word, float time);
void SoundApiBClientPause(uint32_t client, uint32_t word, float time);
void SoundApiBClientResume(uint32_t client, uint32_t word, float time);
void SoundApiBSourcePause(uint32_t context, uint32_t client, uint32_t word, float time);
void SoundApiBSourceResume(uint32_t context, uint32_t client, uint32_t word, float time);
void SoundApiBInstanceStop(uint32_t id, uint32_t word, float time);
// The sound id's time (SoundProcSoundTimeGet); kSoundProcNoValue without an engine.
float SoundApiBSoundTimeGet(uint32_t id);
// The source's level on its client's object, zero without an engine or such a source; and its
// ramp to level over time along curve.
float SoundApiBSourceLevelGet(uint32_t context, uint32_t client);
void SoundApiBSourceRamp(uint32_t context, uint32_t client, float time, float level, uint32_t curve);
uint32_t SoundApiBInstanceCheck(uint32_t id);
// 1 once the running engine's table is built, 0 without an engine.
uint32_t SoundApiBRouteTableRebuild();

}  // namespace tarn::sound
