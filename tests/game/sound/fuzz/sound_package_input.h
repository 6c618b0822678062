// Inputs of the package fuzz targets. The directory target: a package file as it stands, its
// directory loaded, searched and released. The section target: a selector byte (bit 0 the
// secondary package, bit 1 the global slot, bit 2 a keeping unload and a reload into the kept
// header), then a bank section that one directory entry names. Both end with the half empty and
// the engine heap back where it started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::test {

inline constexpr size_t kSoundPackageInputLimit = 1 << 18;

// "" when the run ended clean; otherwise what went wrong.
std::string SoundPackageDirInputRun(const uint8_t* data, size_t size);
std::string SoundPackageSectionInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
