// Title images and image descriptions for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "orvix/ppc/conventions.h"
#include "orvix/runtime/image_info.h"
#include "orvix/runtime/title_image.h"

namespace orvix::test {

// Has to be a multiple of 4 inside the code range, or parsing refuses the image.
inline constexpr uint32_t kTestEntryPoint = 0x82402660;
inline constexpr uint32_t kTestTitleId = 0x54425231;

// The program's image as the runtime has it, with the given mapping table.
inline PPCImageInfo TestImageInfo(const FuncMappingEntry* mappings = nullptr) {
  return PPCImageInfo{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, mappings, 0, nullptr};
}

// Uses the same base and size as TestImageInfo, which is what lets an image built from it parse
// against that info.
inline runtime::TitleImageDescription TestImageDescription() {
  return {ppc::kImageBase, ppc::kImageSize, kTestEntryPoint, kTestTitleId, 0};
}

// Gives 256 bytes in which each byte value occurs once, because 7 is odd: index 0 holds 1, index
// 36 holds 253 and index 37 wraps to 4. A shifted or swapped byte therefore shows up in a
// comparison.
inline std::vector<uint8_t> TestImageData() {
  std::vector<uint8_t> data(0x100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}

inline void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteTestImage(const std::filesystem::path& path) {
  WriteFile(path, runtime::BuildTitleImage(TestImageDescription(), TestImageData()));
}

// A fresh empty folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-ui-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern and returns that same buffer, so the path is copied
    // before pattern goes away.
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvix::test
