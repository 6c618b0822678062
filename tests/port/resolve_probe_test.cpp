/*
 * Checks the probe's log lines and physical-memory files against exact expected results. The
 * fixture lays a rectangle, a texture, a short stack and float data into guest memory at fixed
 * offsets from kArena, and the tests hand those addresses to a ResolveProbe. Results come back
 * through the captured log, filtered on TARN, or as files in a temporary folder. Addresses just
 * below kUnmapped give records that start in readable memory and run off its end. Much of what is
 * checked is repetition: what is logged once, once per key, or up to a limit.
 */
#include "resolve_probe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "probe_records.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

using test::ReadFile;
using test::TempDir;

// Digits may be in either case, with an optional 0x and with spaces around both numbers. Both
// halves must be present and fit 32 bits, so 100000000, one more than FFFFFFFF, fails.
TEST(PhysicalRange, ParsesHexAddressAndSize) {
  struct Case {
    const char* text;
    // When set, a text without a colon gives address and size at once: 1000 becomes address 0x1000
    // and size 0x1000. When clear, the same form is rejected, as the 1DB52000 row shows.
    bool whole_text_is_both;
    std::optional<PhysicalRange> range;
  };
  const Case cases[] = {
      {"1DB52000:E1000", false, PhysicalRange{0x1DB52000, 0xE1000}},
      {" 0x1db52000 : 0XE1000 ", false, PhysicalRange{0x1DB52000, 0xE1000}},
      {"1DB52000", false, std::nullopt},
      {"1000", true, PhysicalRange{0x1000, 0x1000}},
      {"zz:10", false, std::nullopt},
      {"10:", false, std::nullopt},
      {":10", false, std::nullopt},
      {"10:20:30", false, std::nullopt},
      {"100000000:10", false, std::nullopt},  // past 32 bits
      {"-10:10", false, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePhysicalRange(c.text, c.whole_text_is_both), c.range);
  }
}

// Physical memory ends at 0x20000000 here, so 0x2000 bytes from 0x1FFFF000 are cut to 0x1000. In
// the last row address plus size does not fit 32 bits: 0x1FFFFFFF + 0xFFFFFFFF would wrap to
// 0x1FFFFFFE, below the start, and a clamp that compared the wrapped end would miss the overrun.
// One byte is left.
TEST(PhysicalRange, ClampsToPhysicalMemory) {
  struct Case {
    PhysicalRange range;
    PhysicalSpan span;
  };
  const Case cases[] = {
      {{0x1DB52000, 0xE1000}, {0x1DB52000, 0xE1000}},
      {{0x1FFFF000, 0x2000}, {0x1FFFF000, 0x1000}},
      {{0xBDB52000, 0x1000}, {0x1DB52000, 0x1000}},  // a view address: taken modulo the physical size
      {{0, 0xFFFFFFFF}, {0, 0x20000000}},
      {{0x1FFFFFFF, 0xFFFFFFFF}, {0x1FFFFFFF, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.range.address << ":" << c.range.size);
    EXPECT_EQ(ClampToPhysical(c.range), c.span);
  }
}

// The expected strings contain these addresses literally, with kArena printed as 40000000 and
// kTexture therefore as 40000200. Moving a constant means changing the strings as well.
class ResolveProbeTest : public test::ProbeTest {
 protected:
  static constexpr uint32_t kFrom = 0x82101234;
  static constexpr uint32_t kRect = kArena + 0x100;
  static constexpr uint32_t kTexture = kArena + 0x200;
  static constexpr uint32_t kPoint = kArena + 0x300;
  static constexpr uint32_t kColour = kArena + 0x400;
  static constexpr uint32_t kStack = kArena + 0x500;
  static constexpr uint32_t kView = kArena + 0x1000;
  static constexpr uint32_t kFetch = kArena + 0x2000;
  static constexpr uint32_t kDevice = kArena + 0x3000;
  static constexpr uint32_t kSurface = kArena + 0x7000;
  static constexpr uint32_t kViewport = kArena + 0x7100;
  static constexpr uint32_t kFloats = kArena + 0x7200;
  static constexpr uint32_t kHandle = kArena + 0x7300;
  // Width and height are stored less one, the height from bit 13 up: 1279 is 0x4FF and 719 << 13
  // is 0x59E000, which together make the 0059E4FF seen in the swap line.
  static constexpr uint32_t kSize1280x720 = 1279 | (719 << 13);

  void SetUp() override {
    ProbeTest::SetUp();
    SetRect(kRect, 0, 0, 1280, 720);
    probe::GuestFetchConstant& fetch = At<probe::GpuTextureObject>(kTexture).fetch;
    // One word carries two values: the log shows it as base 1DB52000 and fmt 6.
    fetch.dword[1] = 0x1DB52006;
    fetch.dword[2] = kSize1280x720;
    At<GpuPoint>(kPoint) = GpuPoint{-4, 8};
    At<GpuColour>(kColour) = GpuColour{0.25f, 0.5f, 1.0f, 0.0f};
    // Builds a chain of stack frames. The word at each frame's address points to the next frame,
    // and the return address sits 8 bytes below that next frame, so a walk from kStack finds
    // 82100010 and then 82100020.
    Store32(kStack, kStack + 0x100);
    Store32(kStack + 0x100 - 8, 0x82100010);
    Store32(kStack + 0x100, kStack + 0x200);
    Store32(kStack + 0x200 - 8, 0x82100020);
    // Eight floats fill two four-component constants, rising in thirds from 0.33333 to 2.6667.
    for (uint32_t i = 0; i < 8; ++i) StoreFloat(kFloats + 4 * i, float(i + 1) / 3);
  }
  void SetRect(uint32_t address, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    At<GpuRect>(address) = GpuRect{x1, y1, x2, y2};
  }
  std::vector<std::string> Lines() { return log.Lines("TARN"); }
};

// The second call differs from the first just in its clear colour, so it adds no line. The third
// and fourth change the rectangle and destination and are logged again from the same caller.
TEST_F(ResolveProbeTest, ResolveLoggedOncePerCallerAndTargetWhateverItsColour) {
  ResolveProbe probe(clock, {});
  probe.Resolve(0x11, kRect, kTexture, kPoint, kColour, kFrom);
  At<GpuColour>(kColour).r = 0.75f;
  probe.Resolve(0x11, kRect, kTexture, kPoint, kColour, kFrom);
  probe.Resolve(0x11, 0, 0, 0, 0, kFrom);
  // Each address is readable itself, but its record crosses the end of the commit. The rectangle
  // and destination are then printed as the bare address with a question mark, the point and
  // colour as a dash.
  probe.Resolve(0x11, kUnmapped - 8, kUnmapped - 16, kUnmapped - 4, kUnmapped - 12, kFrom);
  const std::vector<std::string> expected = {
      "TARN resolve from 82101234: flags 00000011 rect (0,0)-(1280,720) dest 40000200 base 1DB52000 1280x720 fmt 6 "
      "at (-4,8) clear (0.250 0.500 1.000 0.000)",
      "TARN resolve from 82101234: flags 00000011 rect full dest none at - clear -",
      "TARN resolve from 82101234: flags 00000011 rect 4000FFF8? dest 4000FFF0? at - clear -",
  };
  EXPECT_EQ(Lines(), expected);
}

// The count decides, not the pointer: with count 0 the readable rectangle at kRect is ignored and
// the line says full. The third call repeats the second and is not logged.
TEST_F(ResolveProbeTest, ClearOfNoRectanglesIsFull) {
  ResolveProbe probe(clock, {});
  probe.Clear(0, kRect, 3, 0xFF000000, kFrom);
  probe.Clear(1, kRect, 3, 0xFF000000, kFrom);
  probe.Clear(1, kRect, 3, 0xFF000000, kFrom);
  const std::vector<std::string> expected = {
      "TARN clear from 82101234: count 0 first rect full flags 3 colour FF000000",
      "TARN clear from 82101234: count 1 first rect (0,0)-(1280,720) flags 3 colour FF000000",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(ResolveProbeTest, DistinctLinesStopAt2000Keys) {
  ResolveProbe probe(clock, {});
  // The count i makes every call a new key, so five calls go past the limit and are dropped. The
  // resolve and the swap after the loop would be new lines too; they stay out because the limit is
  // shared by the different kinds of line.
  for (uint32_t i = 0; i < kResolveNoteLimit + 5; ++i) probe.Clear(i, 0, 0, 0, kFrom);
  EXPECT_EQ(Lines().size(), kResolveNoteLimit);
  probe.Resolve(1, 0, 0, 0, 0, kFrom);
  probe.SwapFetch(kFetch);
  EXPECT_EQ(Lines().size(), kResolveNoteLimit);
}

// The range is committed in two parts around one missing page: 0xE000 bytes before 0x1DB60000 and
// 0xD2000 bytes after it. With the 0x1000 hole that adds up to 0xE1000, and the file must keep its
// full length so that later offsets still match addresses.
TEST_F(ResolveProbeTest, DumpsPhysicalRangesOnceWithUnreadablePagesAsZeros) {
  constexpr uint32_t kAddress = 0x1DB52000, kSize = 0xE1000, kHole = 0x1DB60000;
  CommitOrFail(orvix::memory::kFirstPhysicalView + kAddress, kHole - kAddress);
  CommitOrFail(orvix::memory::kFirstPhysicalView + kHole + 0x1000, kAddress + kSize - kHole - 0x1000);
  std::string expected(kSize, '\0');
  for (uint32_t i = 0; i < kSize; i += 4) {
    const uint32_t p = kAddress + i;
    if (p >= kHole && p < kHole + 0x1000) continue;
    // Each word holds its own physical address, big-endian, so data written at a wrong offset
    // would show up in the comparison.
    orvix::store_be<uint32_t>(memory().TranslatePhysical(p), p);
    orvix::store_be<uint32_t>(expected.data() + i, p);
  }
  TempDir dir;
  ResolveProbe probe(clock, dir.path());
  probe.DumpPhysicalOnce("1DB52000:E1000", 0);
  const auto file = dir.path() / "tarn-phys-1DB52000.bin";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(ReadFile(file) == expected);
  EXPECT_EQ(Lines(), std::vector<std::string>{"TARN dumped physical 1DB52000+E1000 to " + file.string()});

  // Removing the file makes a second dump visible: the same probe must not create it again.
  std::filesystem::remove(file);
  probe.DumpPhysicalOnce("1DB52000:E1000", 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ResolveProbeTest, DumpWaitsForTheDelayAfterTheFirstClear) {
  TempDir dir;
  ResolveProbe probe(clock, dir.path());
  probe.DumpPhysicalOnce("", 60);  // the first clear starts the clock, even with nothing to dump
  // The clock counts nanoseconds. One short of 60 s nothing is written; at exactly 60 s the dump
  // happens, so the limit is inclusive.
  clock.now += 60'000'000'000 - 1;
  probe.DumpPhysicalOnce("1000:10", 60);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  clock.now += 1;
  probe.DumpPhysicalOnce("1000:10", 60);
  EXPECT_EQ(ReadFile(dir.path() / "tarn-phys-00001000.bin"), std::string(0x10, '\0'));  // not committed: zeros
}

TEST_F(ResolveProbeTest, DumpClampsAndSkipsBadRanges) {
  TempDir dir;
  ResolveProbe probe(clock, dir.path());
  // A negative delay lets the first call dump at once. The list is worked through entry by entry,
  // and a bad one does not stop the rest: zz:10 is reported, 2000 has no size and yields no file,
  // and 3000:8 is still written.
  probe.DumpPhysicalOnce("1FFFF000:2000,zz:10,2000,3000:8", -1);
  EXPECT_EQ(ReadFile(dir.path() / "tarn-phys-1FFFF000.bin").size(), 0x1000u);
  EXPECT_EQ(ReadFile(dir.path() / "tarn-phys-00003000.bin").size(), 8u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  const std::vector<std::string> expected = {
      "TARN dump physical: 1FFFF000+2000 reaches past the end of physical memory; writing 1000 bytes",
      "TARN dumped physical 1FFFF000+1000 to " + (dir.path() / "tarn-phys-1FFFF000.bin").string(),
      "TARN dump physical: 'zz:10' is not a hexadecimal address:size",
      "TARN dumped physical 00003000+8 to " + (dir.path() / "tarn-phys-00003000.bin").string(),
  };
  EXPECT_EQ(Lines(), expected);
}

// Zeroing happens on every call, unlike the dump, which is why both pages are refilled and checked
// twice with one probe.
TEST_F(ResolveProbeTest, KeepsAPhysicalRangeZeroWhereItMayWrite) {
  const uint32_t kView = orvix::memory::kFirstPhysicalView;
  CommitOrFail(kView + 0x1DB52000, 0x2000);
  CommitOrFail(kView + 0x1FFFF000, 0x1000);
  ASSERT_TRUE(memory().Protect(kView + 0x1DB53000, 0x1000, orvix::memory::kProtectRead));
  // Fills the two writable pages with a non-zero byte, so that bytes just below a zeroed range
  // show whether it started too early.
  auto fill = [&] {
    std::memset(memory().TranslatePhysical(0x1DB52000), 0xAB, 0x1000);
    std::memset(memory().TranslatePhysical(0x1FFFF000), 0xAB, 0x1000);
  };
  auto byte = [&](uint32_t p) { return *memory().TranslatePhysical(p); };
  ResolveProbe probe(clock, {});
  for (int clear = 0; clear < 2; ++clear) {
    fill();
    // The range runs from 0x1DB52F00 to 0x1DB54000. Its first 0x100 bytes lie in the writable page
    // and must be cleared even though the next page cannot be.
    probe.KeepZero("1DB52F00:1100");  // runs into the read-only page, which stays as it is
    EXPECT_EQ(byte(0x1DB52EFF), 0xAB);
    EXPECT_EQ(byte(0x1DB52F00), 0);
    EXPECT_EQ(byte(0x1DB52FFF), 0);
    probe.KeepZero("1FFFFF00:1000");  // cut at the end of physical memory
    EXPECT_EQ(byte(0x1FFFFEFF), 0xAB);
    EXPECT_EQ(byte(0x1FFFFF00), 0);
    EXPECT_EQ(byte(0x1FFFFFFF), 0);
  }
  // Of two unreadable settings the first alone is reported, which keeps a call repeated every
  // frame from filling the log.
  probe.KeepZero("not hex");
  probe.KeepZero("still not");
  EXPECT_EQ(Lines(), std::vector<std::string>{"TARN zero physical: 'not hex' is not a hexadecimal address:size"});
}

TEST_F(ResolveProbeTest, ViewSwapViewportScissorAndConstantLines) {
  ViewRecord& view = At<ViewRecord>(kView);
  // The log prints the offset as top, then left, hence (1,2).
  view.offset_top = 1;
  view.offset_left = 2;
  view.size_w = 640;
  view.size_h = 360;
  view.fraction_w = 0.5f;
  view.fraction_h = 0.25f;
  const uint32_t fetch[6] = {0x80000002, 0x1DB52006, kSize1280x720, 0, 0, 0x200};
  for (int i = 0; i < 6; ++i) Store32(kFetch + 4 * i, fetch[i]);
  probe::GpuDevice& device = At<probe::GpuDevice>(kDevice);
  device.render_surface = kSurface;
  device.alt_width = 1280;
  device.alt_height = 720;
  device.flag = 0x5A;
  device.scissor_test = 1;
  At<probe::GpuSurfaceObject>(kSurface).size = kSize1280x720;
  At<GpuViewport>(kViewport) = GpuViewport{-1, 2, 640, 360, 0.0f, 1.0f};

  ResolveProbe probe(clock, {});
  probe.ViewRect(kView, kFrom);
  probe.ViewRect(kUnmapped - 400, kFrom);  // its rectangle fields lie beyond the commit
  probe.SwapFetch(kFetch);
  probe.SetViewport(kDevice, kViewport, kFrom);
  // Changing the surface is enough for a second viewport line. Without a surface the size prints
  // as 1x1, which is what a zero size word gives when both dimensions are stored less one.
  device.render_surface = 0;
  probe.SetViewport(kDevice, kViewport, kFrom);
  SetRect(kRect, 0, 0, 640, 360);
  probe.SetScissor(kDevice, kRect, kFrom);
  // The caller is found through the stack rather than passed in, and comes out as 82100010. Three
  // constants hold twelve floats, but the line shows eight. The last call repeats the caller,
  // register and count of the first and adds no line.
  probe.VsConstants(kStack, 5, kFloats, 1);
  probe.VsConstants(kStack, 5, kFloats, 3);
  probe.VsConstants(kStack, 5, kUnmapped - 16, 1);
  const std::vector<std::string> expected = {
      "TARN viewrect from 82101234: view 40001000 offset (1,2) size 640x360 fractions x 0 y 0 w 0.5 h 0.25",
      "TARN swap front buffer base 1DB52000 1280x720 fmt 6 fetch [80000002 1DB52006 0059E4FF 00000000 00000000 "
      "00000200]",
      "TARN viewport from 82101234: (-1,2) 640x360 z 0..1 | surface 40007000 1280x720 alt 1280x720 flag 5A",
      "TARN viewport from 82101234: (-1,2) 640x360 z 0..1 | surface 00000000 1x1 alt 1280x720 flag 5A",
      "TARN scissor from 82101234: (0,0)-(640,360) test 1",
      "TARN vsconst from 82100010: c5 x1: 0.33333 0.66667 1 1.3333",
      "TARN vsconst from 82100010: c5 x3: 0.33333 0.66667 1 1.3333 1.6667 2 2.3333 2.6667",
  };
  EXPECT_EQ(Lines(), expected);
}

// The frame number is printed but is not part of the key, so moving to frame 2 logs nothing. The
// handle at kUnmapped - 8 cannot be read in full and is skipped.
TEST_F(ResolveProbeTest, DecodeFrameLoggedOncePerCallerHandleAndSize) {
  probe::BinkHandle& bink = At<probe::BinkHandle>(kHandle);
  bink.width = 320;
  bink.height = 240;
  bink.frame_count = 100;
  bink.frame = 1;
  ResolveProbe probe(clock, {});
  probe.BinkDoFrame(kHandle, kFrom);
  bink.frame = 2;
  probe.BinkDoFrame(kHandle, kFrom);
  probe.BinkDoFrame(kUnmapped - 8, kFrom);
  EXPECT_EQ(Lines(), std::vector<std::string>{"TARN binkdoframe from 82101234: bink 40007300 320x240 frame 1/100"});
}

TEST_F(ResolveProbeTest, ViewMatricesOnlyForTheFirstSixCalls) {
  ViewRecord& view = At<ViewRecord>(kView);
  for (int i = 0; i < 16; ++i) {
    // Sets elements 0, 5, 10 and 15, which makes an identity matrix.
    view.matrix_12.m[i] = float(i % 5 == 0);
    view.matrix_140.m[i] = float(i) / 8;
  }
  view.aspect = 16.0f / 9;
  ResolveProbe probe(clock, {});
  probe.ViewMatrices(kUnmapped - 600);  // unreadable: not counted
  for (int i = 0; i < 7; ++i) probe.ViewMatrices(kView);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "TARN viewfx view 40001000 aspect 1.778 +12: 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 +140: 0 0.125 0.25 0.375 0.5 "
            "0.625 0.75 0.875 1 1.125 1.25 1.375 1.5 1.625 1.75 1.875");
}

// The data is reached through a chain of pointers: the global holds the buffer object, its second
// word the resource, and the resource the byte count and data address. The pass reaches the grid
// through its own second word.
TEST_F(ResolveProbeTest, GridConstantsAndVertexData) {
  constexpr uint32_t kPass = kArena + 0x8000, kGrid = kArena + 0x9000, kBuffer = kArena + 0xB000;
  constexpr uint32_t kResource = kArena + 0xB100, kData = kArena + 0xB200;
  CommitOrFail(kGridVertexBufferGlobal & ~0xFFFu, 0x1000);
  Store32(kPass + 4, kGrid);
  GridRecord& grid = At<GridRecord>(kGrid);
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 4; ++i) grid.constants_2048[row].v[i] = float(4 * row + i);
  }
  // The first element is -0.5 times 0, a negative zero, which is why the expected line has -0.
  for (int i = 0; i < 4; ++i) grid.constant_6032.v[i] = -0.5f * float(i);
  Store32(kGridVertexBufferGlobal, kBuffer);
  Store32(kBuffer + 4, kResource);
  At<GridVertexResource>(kResource).bytes = 28;  // three whole vertices and half of one
  At<GridVertexResource>(kResource).data = kData;
  // A vertex takes 8 bytes, and its first word packs two signed 16-bit values: 0x0001FFFE is
  // (1,-2) and 0xFFFB0007 is (-5,7). With (3,0) that gives x -5..3 and y -2..7.
  const uint32_t vertices[] = {0x0001FFFE, 0xFFFB0007, 0x00030000};
  for (uint32_t v = 0; v < 3; ++v) Store32(kData + 8 * v, vertices[v]);

  ResolveProbe probe(clock, {});
  probe.GridConstants(kPass);
  const std::vector<std::string> expected = {
      "TARN grid constants +2048: 0 1 2 3 +2064: 4 5 6 7 +2080: 8 9 10 11 +6032: -0 -0.5 -1 -1.5",
      "TARN grid vb object 4000B000: 00000000 4000B100 00000000 00000000 00000000 00000000 00000000 00000000 "
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
      "TARN grid vb data 4000B200 bytes 28 x -5..3 y -2..7 first (1,-2) (-5,7) (3,0)",
  };
  EXPECT_EQ(Lines(), expected);

  log.Clear();
  Store32(kPass + 4, kUnmapped - 6032);  // its last constants are beyond the commit
  probe.GridConstants(kPass);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ResolveProbeTest, MapLines) {
  constexpr uint32_t kCamera = kArena + 0x8000, kPanel = kArena + 0x8200, kMessage = kArena + 0x8300;
  MapCamera& camera = At<MapCamera>(kCamera);
  for (int m = 0; m < 5; ++m) {
    // Encodes matrix and element in the value, so 268 bytes in, where the fifth 64-byte matrix
    // starts (12 + 4 * 64), the line must show 400 to 415.
    for (int i = 0; i < 16; ++i) camera.matrices[m].m[i] = float(m * 100 + i);
  }
  camera.kind = 2;
  At<ViewRecord>(kView).aspect = 1.5f;
  MapPanelRect& rect = At<MapPanelRect>(kPanel);
  rect.x = 10.0f;
  rect.z = -20.25f;
  rect.w = 128.0f;
  rect.h = 64.0f;
  rect.flags = 0x101;
  rect.ptr = 0x40001234;
  for (uint32_t i = 0; i < 6; ++i) Store32(kMessage + 4 * i, 0xA0 + i);

  ResolveProbe probe(clock, {});
  probe.MapMatrices(kCamera);  // kind 2: not a map camera
  EXPECT_TRUE(Lines().empty());
  camera.kind = 1;
  probe.MapMatrices(kCamera);
  probe.MapRect(kPanel, kView);
  probe.MapRect(kPanel, kUnmapped - 100);  // no aspect to read
  // Six message words are printed, then four return-address slots. The stack built in SetUp has
  // two, and the others print as zero.
  probe.MapPanelMessage(kStack, kMessage, 0x1FF);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("TARN map matrices 40008000 | +12: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 | +76: "
                                   "100 101"));
  EXPECT_TRUE(lines[0].ends_with("| +268: 400 401 402 403 404 405 406 407 408 409 410 411 412 413 414 415"));
  EXPECT_EQ(lines[1], "TARN map rect 40008200: x 10 z -20.25 w 128 h 64 flags 00000101 ptr 40001234 aspect 1.5");
  EXPECT_EQ(lines[2],
            "TARN map panel message 40008300 r5 1FF: 000000A0 000000A1 000000A2 000000A3 000000A4 000000A5 <- 82100010 "
            "82100020 00000000 00000000");
}

}  // namespace
}  // namespace tarn
