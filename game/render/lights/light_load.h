// The light load stream: TypedLoadDispatch reads one light record (type byte, format byte, then the
// format's fields) into an existing light through the object directory's load stream, and makes the
// loaded values consistent. Ten formats, 0 to 9; each reader reads its fields in stream order.
//
// Nothing is read outside the block: a record that passes the end fails the stream (logged once per
// block) and the dispatch answers 0; so does a format byte above 9, which also ends the block's
// stream, since whatever followed could only be read from the wrong position.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::render {

inline constexpr uint8_t kLightFormatCount = 10;

// Game-data constants of the loaded values.
inline constexpr float kLightMinimumSpan = 0.01f;  // the range rules' eps
inline constexpr float kOuterRadiusFactor = 1.5f;

inline constexpr uint16_t kOptionWordBit = 0x0001;  // format 5: adds LightFlags::kOptionBit
inline constexpr uint32_t kRenderSetParameterWords = 10;

// 1 or 0 as the format's reader answers (1 for a type-3 light in formats 0 to 2, always 1 from
// format 3 on); 0 for a refused format byte or a record that passes the block.
uint32_t TypedLoadDispatch(uint32_t record);

// The readers over s (the dispatch has read the header).
uint32_t TypedLoad0(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad1(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad2(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad3(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad4(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad5(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad6(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad7(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad8(uint32_t record, core::LoadStream& s);
uint32_t TypedLoad9(uint32_t record, core::LoadStream& s);

// The 16-bit float of format 0: sign, five exponent bits of bias 15, ten mantissa bits; exponent 0
// is a signed zero and 31 an ordinary exponent.
float LightHalfDecode(uint16_t h);

// Finishes a type-4 light's deferred texture after loading: a light with its link drops its set's
// texture slot; otherwise the pending id's entry, a 20-byte block, names in its third word the
// resource that the set's texture slot acquires. The pending id is none afterwards. The load
// stream's cursors are kept.
inline constexpr uint32_t kPendingBlockSize = 20;
inline constexpr uint32_t kPendingResourceWord = 2;
void LoadedRecordResolvePending(uint32_t record);

// The range rules, the packed intensity and the load flag of a loaded light.
void LoadedRecordFinishLoad(uint32_t record);

}  // namespace tarn::render
