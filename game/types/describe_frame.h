// What every describe member shares: the common frame (the pool's in-use count kept and written
// back, the header line), the object's names and class fields, the input values by width, and
// the slot declarations. Only the describe members include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/shadergen/input_formatters.h"
#include "game/render/shadergen/interpolators.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/describe_texts.h"
#include "game/types/scratch_text_pool.h"

namespace tarn::types {

using render::ShaderGenContext;

// Read-only constants of the program: defaults and scales of the members.
inline constexpr float kConstantA = 1.0f;   // KA; the HighConst of the initialisers
inline constexpr float kConstantB = 0.0f;   // KB; the LowConst of the initialisers
inline constexpr float kConstantC = 0.5f;   // KC: the two-component default of the slot values
inline constexpr float kConstantD = 2.0f;   // KD: the row scale
inline constexpr float kConstantE = 0.25f;  // KE: the loop input's default
inline constexpr float kPairDefault = 0.75f;
inline constexpr float kSecondInputDefault = 0.125f;
inline constexpr float kGroupScale = 4.0f;
inline constexpr float kStepOffset = 0.5f;
inline constexpr float kStepScale = 0.25f;

// Offsets of the class fields: added word k (from 1) lies at +436 + 4 (k - 1).
constexpr uint32_t AddedWord(uint32_t k) { return kClassFieldsOffset + 4 * (k - 1); }

// The frame of a member: keeps the pool's in-use count, checks the context and appends the
// header line; the destructor writes the count back. A member whose frame is not ok returns 1
// at once.
class DescribeFrame {
 public:
  DescribeFrame(uint32_t object, uint32_t context);
  DescribeFrame(const DescribeFrame&) = delete;
  DescribeFrame& operator=(const DescribeFrame&) = delete;

  bool ok() const { return context_ != nullptr && scope_.ok(); }
  ShaderGenContext& context() const { return *context_; }
  uint32_t section(uint32_t k) const { return render::SectionAddress(address_, k); }
  uint32_t context_address() const { return address_; }

 private:
  ScratchScope scope_;
  ShaderGenContext* context_;
  uint32_t address_;
};

inline GuestText Name(uint32_t object) { return {object + uint32_t(offsetof(TypeDescriptor, output_name))}; }
inline GuestText Name1(uint32_t object) { return {Name(object).address + kOutputNameSize}; }

inline double Float(uint32_t object, uint32_t offset) { return double(float(core::GuestRef<be<float>>(object + offset))); }
inline float FloatF(uint32_t object, uint32_t offset) { return core::GuestRef<be<float>>(object + offset); }
inline int32_t Int(uint32_t object, uint32_t offset) { return int32_t(core::GuestRef<be<uint32_t>>(object + offset)); }
inline uint32_t Word(uint32_t object, uint32_t offset) { return core::GuestRef<be<uint32_t>>(object + offset); }
// A product formed in single precision, then widened.
inline double Product(float a, float b) { return double(a * b); }

// The record of input k, or 0 (logged) when the object has no such input: its defaults print.
uint32_t InputRecord(uint32_t object, uint32_t k);
inline GuestText Value1(uint32_t object, uint32_t k, float a) { return {render::FormatInputFloat1(InputRecord(object, k), a)}; }
inline GuestText Value2(uint32_t object, uint32_t k, float a, float b) {
  return {render::FormatInputFloat2(InputRecord(object, k), a, b)};
}
inline GuestText Value3(uint32_t object, uint32_t k, float a, float b, float c) {
  return {render::FormatInputFloat3(InputRecord(object, k), a, b, c)};
}
inline GuestText Value4(uint32_t object, uint32_t k, float a, float b, float c, float d) {
  return {render::FormatInputFloat4(InputRecord(object, k), a, b, c, d)};
}

// Slot numbers index 16-entry tables. False (logged) for a larger one: the member then writes
// nothing past its header.
bool SlotInRange(uint32_t object, uint32_t slot);
// Declares slot (in range) once per context: the section-5 line with the slot twice.
void DeclareSlot(const DescribeFrame& frame, uint32_t slot);

// The letter of loop index or component i: x, y, z, and w from 3 on.
inline uint32_t Letter(uint32_t i) { return i < 3 ? uint32_t('x' + i) : uint32_t('w'); }

// A scratch text holding a fixed text of the table.
void SetText(uint32_t text, DescribeText id);

// The context's record of the definition being built, or 0 (logged when not writable) when the
// member's words cannot be written there.
uint32_t TargetRecord(const DescribeFrame& frame, uint32_t offset, uint32_t size);

}  // namespace tarn::types
