// The guest's tiled texture layout as the embedded kernels address it: a block's byte offset in a
// 2D or 3D tiled surface, and in the resolution-scaled copy of one that resolves write and texture
// loads read. Shared by the C++ implementations of those kernels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvix::graphics::metal::tiling {

[[gnu::always_inline]] constexpr uint32_t Combine(uint32_t offset_bytes, uint32_t bank, uint32_t pipe, uint32_t y_lsb) {
  return (y_lsb << 4) | (pipe << 6) | (bank << 11) | (offset_bytes & 0xF) | (((offset_bytes >> 4) & 1) << 5) |
         (((offset_bytes >> 5) & 7) << 8) | ((offset_bytes >> 8) << 12);
}

// pitch_macro: row pitch in 32-block macro tiles; b: log2 of the bytes per block.
constexpr uint32_t Tiled2D(uint32_t x, uint32_t y, uint32_t pitch_macro, uint32_t b) {
  const uint32_t outer = ((y >> 5) * pitch_macro + (x >> 5)) << 6;
  const uint32_t inner = (((y >> 1) & 7) << 3) | (x & 7);
  const uint32_t bank = (y >> 4) & 1;
  const uint32_t pipe = ((x >> 3) & 3) ^ (((y >> 3) & 1) << 1);
  return Combine((outer | inner) << b, bank, pipe, y & 1);
}

// height_macro: slice pitch in 16-row units.
constexpr uint32_t Tiled3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch_macro, uint32_t height_macro,
                           uint32_t b) {
  const uint32_t outer = (((z >> 2) * height_macro + (y >> 4)) * pitch_macro + (x >> 5)) << 7;
  const uint32_t inner = ((z & 3) << 5) | (((y >> 1) & 3) << 3) | (x & 7);
  const uint32_t bank = ((y >> 3) ^ (z >> 2)) & 1;
  const uint32_t pipe = ((x >> 3) & 3) ^ (bank << 1);
  return Combine((outer | inner) << b, bank, pipe, y & 1);
}

// The byte step of d blocks along X inside a macro tile.
[[gnu::always_inline]] constexpr uint32_t XInMacroTile(uint32_t d, uint32_t b) {
  return Combine((d & 7) << b, 0, (d >> 3) & 3, 0);
}

// The block counts of a group of guest blocks that scaled data keeps together: 2^width_log2 by
// 2^height_log2 blocks of 2^b bytes.
struct GroupShape {
  uint32_t width_log2;
  uint32_t height_log2;
};
constexpr GroupShape GroupOf(uint32_t b) { return {b >= 3 ? 5 - b : 4, 3 - std::min(b, 2u)}; }

// In scaled data each group of guest blocks (a 128- or 64-byte piece of the tiled layout) becomes
// scale x times scale y host groups stored one after another. guest_offset is the tiled offset of
// the guest group that holds host block (x, y).
template <class GuestOffset>
uint32_t ScaledOffset(uint32_t x, uint32_t y, uint32_t b, uint32_t scale_x, uint32_t scale_y,
                      GuestOffset guest_offset) {
  const GroupShape group = GroupOf(b);
  const uint32_t gw = group.width_log2;
  const uint32_t gh = group.height_log2;
  // A scale of 0 reads as 1: no guest group is made of zero host groups.
  const uint32_t sx = std::max(scale_x, 1u);
  const uint32_t sy = std::max(scale_y, 1u);
  const uint32_t host_group_x = x >> gw;
  const uint32_t host_group_y = y >> gh;
  const uint32_t guest_group_x = host_group_x / sx;
  const uint32_t guest_group_y = host_group_y / sy;
  const uint32_t hx = host_group_x - sx * guest_group_x;
  const uint32_t hy = host_group_y - sy * guest_group_y;
  const uint32_t address = guest_offset(guest_group_x << gw, guest_group_y << gh) * sx * sy;
  return address + (((hx * sy + hy) << (gw + b + gh)) | ((y & ((1u << gh) - 1)) << (gw + b)) |
                    ((x & ((1u << gw) - 1)) << b));
}

// Tiled2D, Tiled3D, and ScaledOffset over either, split into a part of the row and a part of the
// column, for loops that address many blocks of one row: the divisions and most of the bit work are
// done once per row and once per column. The parts' macro-tile indices add, their other bits (offset
// in the tile, bank, pipe, row parity) combine by XOR, which is OR for all but the pipe, and the host
// places inside a scaled group add. Offsets are the plain functions', bit for bit. The steps are
// inlined: a part returned from a call comes back through the stack in halves, and the load of it
// then waits for both stores.
struct SplitPart {
  uint32_t macro;  // the share of the macro-tile index
  uint32_t bits;   // the rest of Combine's fields
  uint32_t host;   // scaled: the host block's place in its guest group's host groups
};

class SplitLayout {
 public:
  // 2D, or slice z of 3D (height_macro as Tiled3D takes it); scaled as ScaledOffset when scaled.
  SplitLayout(bool is_3d, uint32_t z, uint32_t pitch_macro, uint32_t height_macro, uint32_t b, bool scaled,
              uint32_t scale_x, uint32_t scale_y)
      : is_3d_(is_3d),
        z_(z),
        pitch_macro_(pitch_macro),
        height_macro_(height_macro),
        b_(b),
        macro_shift_((is_3d ? 7 : 6) + b),
        scaled_(scaled),
        group_(GroupOf(b)),
        scale_x_(scaled ? std::max(scale_x, 1u) : 1),
        scale_y_(scaled ? std::max(scale_y, 1u) : 1) {}

  [[gnu::always_inline]] SplitPart Column(uint32_t x) const {
    if (!scaled_) return {x >> 5, XInMacroTile(x, b_), 0};
    const uint32_t host_group = x >> group_.width_log2;
    const uint32_t guest_group = host_group / scale_x_;
    const uint32_t hx = host_group - scale_x_ * guest_group;
    const uint32_t gx = guest_group << group_.width_log2;
    return {gx >> 5, XInMacroTile(gx, b_),
            ((hx * scale_y_) << GroupBytesLog2()) + ((x & ((1u << group_.width_log2) - 1)) << b_)};
  }

  [[gnu::always_inline]] SplitPart Row(uint32_t y) const {
    if (!scaled_) return TiledRow(y, 0);
    const uint32_t host_group = y >> group_.height_log2;
    const uint32_t guest_group = host_group / scale_y_;
    const uint32_t hy = host_group - scale_y_ * guest_group;
    return TiledRow(guest_group << group_.height_log2,
                    (hy << GroupBytesLog2()) + ((y & ((1u << group_.height_log2) - 1)) << (group_.width_log2 + b_)));
  }

  [[gnu::always_inline]] uint32_t Offset(const SplitPart& row, const SplitPart& column) const {
    const uint32_t tiled = Combine((row.macro + column.macro) << macro_shift_, 0, 0, 0) | (row.bits ^ column.bits);
    return tiled * (scale_x_ * scale_y_) + row.host + column.host;
  }

  // Whether column b's block lies bytes after column a's in every row that KeepsLowBits: the two
  // differ only in the low four bits of the tiled offset (unscaled), or only in the host place.
  bool Follows(const SplitPart& a, const SplitPart& b, uint32_t bytes) const {
    if (a.macro != b.macro) return false;
    if (a.bits == b.bits) return b.host == a.host + bytes;
    return scale_x_ * scale_y_ == 1 && a.host == b.host && (a.bits >> 4) == (b.bits >> 4) &&
           (b.bits & 15) == (a.bits & 15) + bytes;
  }
  // A row part that leaves the low four bits of the tiled offset to the column's part, where a
  // run of columns that Follows goes on into the next bytes.
  static bool KeepsLowBits(const SplitPart& row) { return (row.bits & 15) == 0; }

  // Whether every block of [x, x + columns) x [y, y + rows) has an offset of its own, so that
  // stores of the blocks may go in any order. It holds where the rectangle stays inside the pitch
  // and no offset passes what the 32 bits (and Combine's 28 bits of the tiled offset) hold: the
  // tiled offset then keeps every bit of x and y, and a scaled group's host blocks lie in a span
  // of their own. False is the cautious answer.
  bool Distinct(uint32_t x, uint32_t columns, uint32_t y, uint32_t rows) const {
    const std::optional<uint64_t> end = End(x, columns, y, rows);
    return end && *end <= kOffsetEnd;
  }

  // A bound on the blocks of [x, x + columns) x [y, y + rows): no block's offset plus its bytes
  // passes it. None where the rectangle passes the pitch or the tiled offset's 28 bits of input.
  std::optional<uint64_t> End(uint32_t x, uint32_t columns, uint32_t y, uint32_t rows) const {
    if (!columns || !rows) return 0;
    uint64_t last_x = uint64_t(x) + columns - 1;
    uint64_t last_y = uint64_t(y) + rows - 1;
    if (last_x > std::numeric_limits<uint32_t>::max() || last_y > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
    if (scaled_) {  // the first block of the last guest group
      last_x = ((last_x >> group_.width_log2) / scale_x_) << group_.width_log2;
      last_y = ((last_y >> group_.height_log2) / scale_y_) << group_.height_log2;
    }
    if ((last_x >> 5) >= pitch_macro_) return std::nullopt;
    const uint64_t row_macro = is_3d_ ? (uint64_t(z_ >> 2) * height_macro_ + (last_y >> 4)) * pitch_macro_
                                      : (last_y >> 5) * pitch_macro_;
    // Past the tiled offset's input of every block: Combine keeps its low 28 bits.
    const uint64_t input_end = (row_macro + (last_x >> 5) + 1) << macro_shift_;
    if (input_end > kCombinedInputEnd) return std::nullopt;
    // Past every tiled offset: Combine moves the input's bits from 8 up by 4, the rest below 2^12.
    // A scaled group's host blocks lie in the span of its guest group's bytes times the scale.
    const uint64_t tiled_end = (((input_end - 1) >> 8) + 1) << 12;
    return tiled_end * scale_x_ * scale_y_;
  }

 private:
  static constexpr uint64_t kCombinedInputEnd = uint64_t(1) << 28;
  static constexpr uint64_t kOffsetEnd = uint64_t(1) << 32;

  uint32_t GroupBytesLog2() const { return group_.width_log2 + group_.height_log2 + b_; }

  [[gnu::always_inline]] SplitPart TiledRow(uint32_t y, uint32_t host) const {
    if (is_3d_) {
      const uint32_t bank = ((y >> 3) ^ (z_ >> 2)) & 1;
      return {((z_ >> 2) * height_macro_ + (y >> 4)) * pitch_macro_,
              Combine((((z_ & 3) << 5) | (((y >> 1) & 3) << 3)) << b_, bank, bank << 1, y & 1), host};
    }
    return {(y >> 5) * pitch_macro_, Combine((((y >> 1) & 7) << 3) << b_, (y >> 4) & 1, ((y >> 3) & 1) << 1, y & 1),
            host};
  }

  bool is_3d_;
  uint32_t z_;
  uint32_t pitch_macro_;
  uint32_t height_macro_;
  uint32_t b_;
  uint32_t macro_shift_;
  bool scaled_;
  GroupShape group_;
  uint32_t scale_x_;
  uint32_t scale_y_;
};

}  // namespace orvix::graphics::metal::tiling
