// Disc images come from the user: any bytes must be refused cleanly or indexed within the image, and
// extracting what was indexed must write inside the destination only. The input is the partition
// from its volume descriptor on; the 64 KiB before the descriptor are zeros.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/disc_media.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kExtractLimit = 1 << 16;

bool OnlyHolds(const fs::path& folder, const fs::path& name) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != name) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("disc", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> image(DiscMedia::kVolumeDescriptorOffset, 0);
  image.insert(image.end(), data, data + size);
  if (::pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) __builtin_trap();
  const fs::path path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const DiscMedia::ISO iso(path);
    uint64_t total = 0;
    for (const DiscMedia::Entry& entry : iso.entries) {
      if (entry.size < 0 || entry.offset > iso.size() || static_cast<uint64_t>(entry.size) > iso.size() - entry.offset)
        __builtin_trap();
      total += static_cast<uint64_t>(entry.size);
    }
    try {
      iso.verify();
    } catch (const DiscMedia::Failure&) {
    }
    if (total <= kExtractLimit) {
      static const fs::path scratch = fs::temp_directory_path() / ("disc_image_fuzz-" + std::to_string(getpid()));
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      try {
        iso.extract(scratch / "root", {});
      } catch (const std::exception&) {
      }
      if (!OnlyHolds(scratch, "root")) __builtin_trap();
      fs::remove_all(scratch);
    }
  } catch (const DiscMedia::Failure&) {
  } catch (const std::system_error&) {
  }
  ::close(fd);
  return 0;
}
