// Natives that keep transforms in a text file: open a stream, write one transform as four lines of
// three numbers (the first three floats of each row), read one back. No native closes a stream.
// A read that does not find three numbers on each of its lines (a short line, letters, an empty
// file) answers 0, so that a script that reads until 0 also stops at a damaged file.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::natives {

// The mode strings and number formats of the transform files.
struct TransformFileTexts {
  char write_mode[4];
  char read_mode[4];
  char row_format[24];   // rows 0 to 2
  char last_format[24];  // row 3, then the blank line between transforms
  char row_scan[12];
  char last_scan[12];    // also takes the white space up to the next transform (or the end)
};
extern bridge::PlacedGuestGlobal<TransformFileTexts> g_transform_file_texts;

inline constexpr uint32_t kTransformRows = 4;
inline constexpr uint32_t kTransformBytes = 64;

// The stream (0 when it does not open): writing when flag is non-zero, else reading. The path's
// cells are released either way.
uint32_t NativeFileOpen(uint32_t path, uint8_t flag);
void NativeFileWriteTransform(uint32_t stream, uint32_t transform);
// 1 when text is left behind the transform, 0 at the end of the file, for a damaged transform and
// for a stream of 0.
uint32_t NativeFileReadTransform(uint32_t stream, uint32_t transform);

}  // namespace tarn::natives
