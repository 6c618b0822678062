// The sound record natives: values a script keeps on the current object's sound record (a block of
// eight words and eight bytes, values under byte keys and a script flag) and on the sound manager
// (values under byte keys, and integer and boolean values under a key and kind). They hold the
// sound lock while they touch either; the object-side writers build the object's sound part first
// where a script may expect it to exist.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Word or byte index (0 to 7) of the current object's value block; an index past 7 writes nothing.
void NativeSetObjectSoundWord(uint32_t index, uint32_t value);
void NativeSetObjectSoundByte(uint32_t index, uint32_t value);
// On: the block is enabled (a cleared one made when missing, the sound part built when the object
// has none); off: it is freed.
void NativeEnableObjectSoundBlock(uint32_t on);
// Stores value under key on the current object, building its sound part when it has none.
void NativeSetObjectSoundValue(uint32_t key, uint32_t value);
// Takes the first value under key off the current object; the last entry fills its place.
void NativeRemoveObjectSoundValue(uint32_t key);
// The object's value under key, else the manager's, else 0.
uint32_t NativeGetSoundValue(uint32_t key);
// Where key is held: 0 nowhere, 1 on the manager only, 2 on the object only, 3 both.
uint32_t NativeFindSoundValue(uint32_t key);
// Stores value under key on the manager.
void NativeSetGlobalSoundValue(uint32_t key, uint32_t value);
void NativeSetSoundFlagValue(uint32_t key, uint32_t value);
void NativeSetSoundFlag(uint32_t key, uint32_t on);
uint32_t NativeGetSoundFlagValue(uint32_t key);
uint32_t NativeGetSoundFlag(uint32_t key);
// 1 when the manager holds a value of key and kind (0: integer, else boolean), else 0.
uint32_t NativeHasSoundFlag(uint32_t key, uint32_t kind);
void NativeSetObjectSoundFlag(uint32_t on);

// The current object's sound record, 0 without a current object or its sound part.
uint32_t CurrentSoundRecord();
// The same, building the current object's sound part first when it lacks one; 0 without a
// current object.
uint32_t CurrentSoundRecordBuilt();

}  // namespace tarn::natives
