// The guest's memory as the device kernels read and write it: its endian modes on 32-bit words and
// its tiled surface layout, the steps of guest_tiling.h.
uint swap8in16(uint v) { return ((v & 0x00FF00FFu) << 8u) | ((v & 0xFF00FF00u) >> 8u); }
uint endian32(uint v, uint mode) {
  if (mode == 1u || mode == 2u) v = swap8in16(v);
  if (mode == 2u || mode == 3u) v = (v << 16u) | (v >> 16u);
  return v;
}

uint tiled_combine(uint o, uint bank, uint pipe, uint y_lsb) {
  return (y_lsb << 4u) | (pipe << 6u) | (bank << 11u) | (o & 0xFu) | (((o >> 4u) & 1u) << 5u) |
         (((o >> 5u) & 7u) << 8u) | ((o >> 8u) << 12u);
}
// p: row pitch in 32-block macro tiles; b: log2 of the bytes a block.
uint tiled_2d(uint x, uint y, uint p, uint b) {
  uint outer = ((y >> 5u) * p + (x >> 5u)) << 6u;
  uint inner = (((y >> 1u) & 7u) << 3u) | (x & 7u);
  uint bank = (y >> 4u) & 1u;
  uint pipe = ((x >> 3u) & 3u) ^ (((y >> 3u) & 1u) << 1u);
  return tiled_combine((outer | inner) << b, bank, pipe, y & 1u);
}
// h: slice pitch in 16-row units.
uint tiled_3d(uint x, uint y, uint z, uint p, uint h, uint b) {
  uint outer = ((((z >> 2u) * h + (y >> 4u)) * p) + (x >> 5u)) << 7u;
  uint inner = ((z & 3u) << 5u) | (((y >> 1u) & 3u) << 3u) | (x & 7u);
  uint bank = ((y >> 3u) ^ (z >> 2u)) & 1u;
  uint pipe = ((x >> 3u) & 3u) ^ (bank << 1u);
  return tiled_combine((outer | inner) << b, bank, pipe, y & 1u);
}
