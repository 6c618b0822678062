// The natives on the views of the current world's view slots (the world's members) and on a few
// words of the world and the render device: pixel sizes, the view attached to the current object,
// the field of view, near and far distances and the factor of a view's render record. A member
// index past the member count, a slot without a view or a view without a render record gives 0 or
// kZero, and a setter then does nothing; so does a missing world or current object.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr float kViewDefaultFar = 10000.0f;

// The ViewRecord of member m (a byte) of the current world, or 0.
uint32_t WorldMemberView(uint32_t m);

// The renderer's pixel sizes (render::ViewPixelSize): size × fraction rounded to the nearest.
uint32_t NativeViewPixelWidth(uint32_t m);
uint32_t NativeViewPixelHeight(uint32_t m);
// Gives the current object axis rows and makes member m's view follow its transform.
void NativeViewAttachCurrentObject(uint32_t m);
void NativeViewSetFov(uint32_t m, float angle);
float NativeViewGetFov(uint32_t m);
// A far distance not above the near one becomes kViewDefaultFar.
void NativeViewSetNearFar(uint32_t m, float near_distance, float far_distance);
void NativeViewSetFactor(uint32_t m, float value);
float NativeViewGetFactor(uint32_t m);
// The same on every view that follows the current object's transform.
void NativeViewSetFovAttached(float angle);
void NativeViewSetNearFarAttached(float near_distance, float far_distance);
uint32_t NativeWorldGetWord332();
uint32_t NativeWorldGetWord372();
void NativeSetTextureDoubleFlag(uint32_t value);

}  // namespace tarn::natives
