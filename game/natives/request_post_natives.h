// The request posting natives: one native per request kind, each posting a layer of its kind onto
// an object's state layer stack with the script arguments its kind takes.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The float of a layer that a post gives none, and what the float readers answer without a layer.
inline constexpr float kRequestDefaultFloat = -1.0f;
// The bytes of a layer that a post gives none.
inline constexpr uint8_t kRequestDefaultByte = 255;

// Arguments in script order: the object (a GameObject), the priority byte, then the kind's own
// arguments, the parameter last. A position is the guest address of a Vec3; the global default
// vector stands in where a kind takes none.
void NativePostRequestKind0(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter);
void NativePostRequestKind1(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter);
void NativePostRequestKind2(uint32_t object, uint32_t priority, uint32_t position, float float_b, uint32_t parameter);
void NativePostRequestKind3(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter);
void NativePostRequestKind4(uint32_t object, uint32_t priority, uint32_t position, float float_b, float float_a,
                            uint32_t parameter);
void NativePostRequestKind5(uint32_t object, uint32_t priority, uint32_t value_a, float float_a, uint32_t parameter);
void NativePostRequestKind6(uint32_t object, uint32_t priority, uint32_t value_a, float float_b, uint32_t parameter);
void NativePostRequestKind7(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter);
void NativePostRequestKind8(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter);
void NativePostRequestKind9(uint32_t object, uint32_t priority, uint32_t position, uint32_t value_b, float float_a,
                            uint32_t parameter);
void NativePostRequestKind10(uint32_t object, uint32_t priority, uint32_t value_a, uint32_t parameter);
void NativePostRequestKind11(uint32_t object, uint32_t priority, uint32_t byte_b, uint32_t parameter);
void NativePostRequestKind12(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter);
void NativePostRequestKind13(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter);
void NativePostRequestKind14(uint32_t object, uint32_t priority, uint32_t byte_a, uint32_t parameter);

}  // namespace tarn::natives
