// Title images are read from the game folder: any bytes must be refused cleanly or parse.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "orvix/ppc/conventions.h"
#include "orvix/runtime/title_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PPCImageInfo info{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                          orvix::ppc::kImageSize, nullptr, 0, nullptr};
  orvix::runtime::TitleImage image;
  std::string error;
  if (orvix::runtime::ParseTitleImage(std::span(data, size), info, &image, &error)) {
    // A parsed image's data lies inside the input.
    if (image.data.data() < data || image.data.data() + image.data.size() > data + size) __builtin_trap();
  }
  return 0;
}
