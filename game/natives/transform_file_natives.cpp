/*
 * Opens text streams for scripts and moves transforms through them as formatted numbers. Each
 * native first calls Texts, which puts the mode strings and formats into guest memory, and then
 * hands their guest addresses to the stream calls. A transform is walked as four rows 16 bytes
 * apart, and the fourth float of a row is neither written out nor read in.
 */
#include "game/natives/transform_file_natives.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/streams.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<TransformFileTexts> g_transform_file_texts{"natives.transform_file_texts"};

namespace {

constexpr TransformFileTexts kTexts = {"w", "r", "%.9g %.9g %.9g\n", "%.9g %.9g %.9g\n\n", "%f %f %f", "%f %f %f "};
constexpr uint32_t kRowBytes = 16;
constexpr int32_t kRowValues = 3;

// The texts' guest address, written in place first (they are the program's constants).
const TransformFileTexts& Texts() {
  std::memcpy(&*g_transform_file_texts, &kTexts, sizeof(kTexts));
  return *g_transform_file_texts;
}
uint32_t TextAddress(const char& text) {
  // The text's offset inside the struct is added to the guest base: read_mode follows the 4 bytes
  // of write_mode, so it gives base + 4.
  return g_transform_file_texts.address() + uint32_t(&text - reinterpret_cast<const char*>(&*g_transform_file_texts));
}

float Element(uint32_t transform, uint32_t row, uint32_t column) {
  return core::GuestRef<orvix::be<float>>(transform + row * kRowBytes + 4 * column);
}

}  // namespace

uint32_t NativeFileOpen(uint32_t path, uint8_t flag) {
  const TransformFileTexts& t = Texts();
  const uint32_t stream = orvix::console::GuestFopen(path, TextAddress(flag != 0 ? t.write_mode[0] : t.read_mode[0]));
  script::StringTempRelease(path);
  return stream;
}
TARN_GUEST_FUNCTION(NativeFileOpen);

void NativeFileWriteTransform(uint32_t stream, uint32_t transform) {
  if (stream == 0 || !GuestReadable(transform, kTransformBytes)) return;
  const TransformFileTexts& t = Texts();
  for (uint32_t row = 0; row < kTransformRows; ++row) {
    const uint32_t format = TextAddress(row + 1 < kTransformRows ? t.row_format[0] : t.last_format[0]);
    // Nine significant digits are enough for a 32-bit float to survive the trip through text
    // unchanged.
    orvix::console::GuestFprintf(stream, format, double(Element(transform, row, 0)), double(Element(transform, row, 1)),
                                 double(Element(transform, row, 2)));
  }
}
TARN_GUEST_FUNCTION(NativeFileWriteTransform);

uint32_t NativeFileReadTransform(uint32_t stream, uint32_t transform) {
  if (stream == 0 || !GuestWritable(transform, kTransformBytes)) return 0;
  const TransformFileTexts& t = Texts();
  bool whole = true;
  for (uint32_t row = 0; row < kTransformRows && whole; ++row) {
    const uint32_t format = TextAddress(row + 1 < kTransformRows ? t.row_scan[0] : t.last_scan[0]);
    const uint32_t at = transform + row * kRowBytes;
    // Rows are scanned straight into the transform, so when one fails, the rows before it have
    // already been replaced.
    whole = orvix::console::GuestFscanf(stream, format, at, at + 4, at + 8) == kRowValues;
  }
  // The last format's trailing space reads on to the next text or the end. With two transforms in
  // a file the first read answers 1 and the second 0, although the second has been filled in too.
  return whole && orvix::console::GuestFeof(stream) == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeFileReadTransform);

}  // namespace tarn::natives
