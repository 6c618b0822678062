// The sample disc's save icon ("SaveIcon.png" at the disc's root), which the title's save writes
// with each save as its picture: 64 x 64, a warm crate face with a dark frame.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

inline constexpr char kSampleSaveIconPath[] = "SaveIcon.png";
inline constexpr int kSampleSaveIconSize = 64;

std::vector<uint8_t> SampleSaveIcon();

}  // namespace tarn::tools
