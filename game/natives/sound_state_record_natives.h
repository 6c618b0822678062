// The sound state record natives: state requests of two kinds for the current object, bindings of
// the current object under ids, and the record's four parameters. All run under the sound lock and
// do nothing without the record; the request natives and the parameter setter also need the
// manager's first state object.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The new request's id; 0 without a current object or when nothing was added.
uint32_t NativeAddSoundStateRequest(uint32_t kind);
void NativeSetSoundStateRequestKind(uint32_t id, uint32_t kind);
void NativeRemoveSoundStateRequest(uint32_t id);
// Stored as +40 a, +48 b, +36 c, +44 d, then marked changed.
void NativeSetSoundStateParams(float a, float b, float c, float d);
// Binds the current object, also when there is none (0): the id, 0 when nothing was added.
uint32_t NativeAddSoundObjectBinding();
// The first binding's id is bound to the current object when it holds an object, else a binding is
// added.
void NativeBindCurrentSoundObject();
// The last binding takes the place of each removed one and is not examined again.
void NativeRemoveSoundObjectBinding(uint32_t id);
void NativeRebindSoundObject(uint32_t id);

}  // namespace tarn::natives
