// The script natives that queue changes to how an engine object is drawn: colour, alpha, a vector,
// a render layer's texture and indexed values, each one command of the object command buffer that
// the frame applies. A buffer without room for the whole command takes nothing: no command, and
// no reference on the object or the layer; so does an object word that is not in guest memory.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The engine object's state byte bit that an alpha below the title's threshold sets.
inline constexpr uint8_t kObjectTranslucent = 0x01;
// Command 6's mode codes for modes 0 to 3.
inline constexpr uint8_t kLayerTextureModeCodes[] = {0, 1, 2, 6};

void NativeSetObjectColourA(uint32_t object, float red, float green, float blue);
void NativeSetObjectAlpha(uint32_t object, float alpha);
void NativeSetObjectColourB(uint32_t object, float red, float green, float blue);
void NativeSetObjectVector(uint32_t object, float x, float y, float z);
// 1 when posted; 0 for a mode above 3 or a full buffer.
uint32_t NativeSetObjectLayerTexture(uint32_t object, uint32_t layer, uint32_t mode, uint32_t flag);
void NativeSetObjectIndexedPair(uint32_t object, uint32_t index, float a, float b);
void NativeSetObjectIndexedValue(uint32_t object, uint32_t index, float a);
void NativeSetObjectIndexedPairB(uint32_t object, uint32_t index, float a, float b);
// A copy of the engine object (EngineObjectClone); 0 when the heap has no room or the word does
// not name an engine object in guest memory.
uint32_t NativeCloneEngineObject(uint32_t object);

}  // namespace tarn::natives
