// The sound manager's release, in the two steps that follow its two start-up steps, and its
// collector steps. SoundManagerStop (engine shutdown) withdraws the front end from the engine and
// shuts the engine down, leaving the manager record; SoundManagerDestroy (application shutdown)
// frees the manager and all it owns. Between the two, and all through the run, compactions move the
// manager and its blocks: SoundManagerRelocate and SoundListenerRecordRelocate follow them.
#pragma once

#include <cstdint>

namespace tarn::sound {

void SoundManagerGlobalsSet(uint32_t manager, float value, uint32_t unused);
// Under the sound lock (the argument is not read; the global is): the listener record released and
// the engine listener flag cleared; the effect chain and its two effect types freed; group B's host
// interface and group B shut down; the positional layer and the engine shut down; the enable byte
// cleared. Nothing without a manager.
void SoundManagerStop(uint32_t manager);
// Frees every list element, list storage, state slot, the default state record, the extra block,
// the variant bags' storage and then the manager itself, clearing the global before the sound lock
// is left: a loader pass that waits for the lock then finds no manager.
void SoundManagerDestroy(uint32_t manager);

// Destroys the two engine listeners of the listener record, frees its arrays' storage and the
// record, and clears the listener global (callbacks then answer their defaults); the argument is
// not read, the listener global is.
void SoundListenerRecordRelease(uint32_t unused);

// Collector steps. manager is the manager global's relocated value; its fields are relocated once
// per collection (an already-marked manager is left alone): the extra block, the default state
// record, the state slots, the delayed parameters, the channel, voice and object emitter records,
// the key-value, typed value and variant bag storage, and the two source lists' records.
void SoundManagerRelocate(uint32_t manager);
// Relocates the listener global and, once per collection, its two arrays and their objects.
void SoundListenerRecordRelocate(uint32_t unused);
// The collector steps of one element slot of the channel record list and of the voice list: the
// slot, then the record's request and owner.
void GcRelocateChannelRecord(uint32_t slot);
void GcRelocateVoiceRecord(uint32_t slot);
// The collector step of a source record: marked once, its request descriptor relocated and marked,
// its owner and source key relocated.
void GcMarkSoundSourceRecord(uint32_t record);

}  // namespace tarn::sound
