// Node making: which types are copied and which report, the type-6 build against the blob, the
// type-1 bank wave described by the device and its load polled to its end, refused or failed, a
// load that never ends cut off at the poll bound, the wave's release, and every request freed.
#include "game/sound/manager/sound_node_make.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_node_header.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/memory.h"
#include "tests/game/sound/sound_node_interface.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_wave_voice.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Runs SoundNodeMake and the copy, request, poll and release steps on one record and one node held
// in engine heap blocks, then reads the node's words back. The fixture owns the blob, the record,
// the node and, once a wave is placed, its sample data; Make() passes them on together.
// live_bytes_ is the heap count expected at the end, so a step that changes what stays allocated
// must refresh it. Type-1 loads also need a started output device, with its faults set before
// Make().
constexpr uint32_t kBlobBytes = 512;
constexpr uint32_t kSampleBase = 0x40000000;

// The record and node blocks last for the whole test, so a test can make the same node repeatedly.
// Words from an earlier make stay in place unless the test resets them.
class SoundNodeMakeTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // Each lock is given back once straight after creation; the release test later expects lock
    // B's count to be 0.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundOutputDeviceSetFaults({});
    blob_ = {SoundHeapAlloc(kBlobBytes), kBlobBytes};
    record_ = SoundHeapAlloc(sizeof(SoundBankNodeRecord));
    node_ = SoundHeapAlloc(sizeof(SoundBankNode));
    R() = SoundBankNodeRecord{};
    N() = SoundBankNode{};
    // A non-zero start value, so a word the maker should overwrite cannot pass by chance.
    N().word(1) = 0x1234;
    // Taken after the three fixed blocks are allocated, so the expected count includes them.
    live_bytes_ = *g_sound_heap_bytes;
  }
  // The heap is compared before the device is stopped and the fixed blocks are freed, because
  // live_bytes_ counts both. FreeData may run first since it lowers live_bytes_ by what it frees.
  void TearDown() override {
    FreeData();
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), live_bytes_) << "a request was not freed";
    SoundOutputDeviceSetFaults({});
    // A non-zero slot is how the fixture and the tests tell that a device is running, so it is
    // zeroed along with each stop.
    if (GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) != 0) {
      SoundOutputDeviceStopForTest();
      GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
    }
    for (uint32_t b : {blob_.base, record_, node_}) SoundHeapFree(b);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  SoundBankNodeRecord& R() { return GuestRef<SoundBankNodeRecord>(record_); }
  // Words are numbered from 1: n = 27 writes words[26], at byte 104. The node's word(n) counts the
  // same way, so word(9) lies at +32.
  void SetRecord(uint32_t n, uint32_t v) { R().words[n - 1] = v; }
  SoundBankNode& N() { return GuestRef<SoundBankNode>(node_); }
  // The sample data: a placed wave's block, else a base no test reads through.
  int32_t Make() { return SoundNodeMake(record_, node_, SoundBlob{data_ != 0 ? data_ : kSampleBase, data_bytes_}, blob_); }
  // The same bytes as N(), seen as a wave description; this view has meaning only for a type-1
  // node.
  SoundOutWaveDesc& D() { return GuestRef<SoundOutWaveDesc>(node_); }
  // Halfway into the 512-byte blob, which leaves 256 bytes for the image's header.
  static constexpr uint32_t kMarkerAt = 256;
  // The image's entry as the record, its header at the blob's start, its data in a block of its
  // own (the one placed before freed); one marker {8, 5} in the blob.
  void Place(const tools::BankWaveImage& image) {
    FreeData();
    // A failed assertion leaves only this helper; the calling test goes on, with no data block
    // placed.
    ASSERT_LE(image.header.size(), kMarkerAt);
    // Only the entry's own bytes are copied, so record words past its end keep their earlier
    // values.
    std::memcpy(&GuestRef<uint8_t>(record_), image.entries[0].data(), image.entries[0].size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!image.header.empty()) std::memcpy(&GuestRef<uint8_t>(blob_.base), image.header.data(), image.header.size());
    data_ = SoundHeapAlloc(uint32_t(image.data.size()));
    if (!image.data.empty()) std::memcpy(&GuestRef<uint8_t>(data_), image.data.data(), image.data.size());
    data_bytes_ = uint32_t(image.data.size());
    // The marker's first word is an offset into the blob until the make turns it into the address
    // blob_.base + 8.
    GuestRef<be<uint32_t>>(blob_.base + kMarkerAt) = 8;
    GuestRef<be<uint32_t>>(blob_.base + kMarkerAt + 4) = 5;
    // Marker count and list offset. They are set after the entry is copied, which could otherwise
    // overwrite them.
    SetRecord(27, 1);
    SetRecord(28, kMarkerAt);
    // Takes the new data block into the expected count, so the check at teardown covers what
    // happens after the last Place.
    live_bytes_ = *g_sound_heap_bytes;
  }
  static tools::BankWaveSpec Tone(uint32_t channels) {
    std::vector<int16_t> s(480 * channels);
    // A sawtooth from -14000 up to 47 * 600 - 14000 = 14200, inside the 16-bit range. i counts the
    // samples of all channels together.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i % 48) * 600 - 14000);
    return tools::BankWaveSpec{.id = 0x77, .channels = channels, .frames = 480, .data = tools::BankWavePcm16(s)};
  }
  // A resident mono bank wave, named by the type-1 record.
  void PlaceWave() { Place(tools::WriteBankWaves({Tone(1)})); }
  // Lowers live_bytes_ by the drop the heap itself reports, not by data_bytes_, so it stays right
  // if a block costs more than its requested size.
  void FreeData() {
    if (data_ == 0) return;
    const uint32_t held = *g_sound_heap_bytes;
    SoundHeapFree(data_);
    live_bytes_ -= held - *g_sound_heap_bytes;
    data_ = data_bytes_ = 0;
  }
  void StartDevice() {
    ASSERT_EQ(SoundOutputDeviceStartForTest(), 0);
    // What the running device holds now belongs to the expected count.
    live_bytes_ = *g_sound_heap_bytes;
  }

  SoundBlob blob_{};
  uint32_t record_ = 0, node_ = 0, live_bytes_ = 0;
  uint32_t data_ = 0, data_bytes_ = 0;
};

TEST_F(SoundNodeMakeTest, TypesWithoutACopyReportAndKeepNoPayload) {
  for (const uint32_t type : {0u, 10u}) {
    SCOPED_TRACE(type);
    // A stale payload, so the 0 read below must have been written by the copy.
    N().word(4) = 77;
    SetRecord(2, type);
    EXPECT_EQ(SoundNodeCopyPayload(record_, node_, kSampleBase, blob_), 0u);
    EXPECT_EQ(N().word(2), type) << "the type is copied all the same";
    EXPECT_EQ(SoundNodePayload(node_), 0u);
    N().word(4) = 77;
    EXPECT_EQ(Make(), 0);
    EXPECT_EQ(SoundNodePayload(node_), 0u);
  }
  EXPECT_EQ(SoundNodePayload(0), 0u);
  SetRecord(2, 1);
  N().word(4) = 77;
  EXPECT_EQ(SoundNodeCopyPayload(record_, node_, kSampleBase, blob_), 0u) << "type 1 is loaded, not copied";
  EXPECT_EQ(SoundNodePayload(node_), 0u);
}

TEST_F(SoundNodeMakeTest, TypesEightAndNineAreMadeAtOnce) {
  SetRecord(2, 8);
  SetRecord(6, 0x00018000);
  EXPECT_EQ(Make(), 1);
  EXPECT_EQ(SoundNodePayload(node_), 1u);
  EXPECT_EQ(N().word(3), 0x00018000u);
  SetRecord(2, 9);
  // No items: a type-9 record with an empty table is still made.
  SetRecord(25, 0);
  EXPECT_EQ(Make(), 1);
  SetRecord(25, 4);
  // Offset 492 leaves 20 bytes, too few for the four items.
  SetRecord(4, kBlobBytes - 20);
  EXPECT_EQ(Make(), 0) << "items past the blob";
  EXPECT_EQ(SoundNodePayload(node_), 0u);
}

// A silence record's length float goes through the copy to where the length query and the
// silence node read it; its level lands in the header word every reader takes it from.
TEST_F(SoundNodeMakeTest, ASilenceRecordKeepsItsLengthThroughTheCopy) {
  // The tables are filled before any node is created, since the destroy call at the end goes
  // through the silence node's table.
  SoundOutNodeTablesStaticInit();
  SoundOutBaseTablesStaticInit();
  SoundCodecStageTableStaticInit();
  SoundSilenceTablesStaticInit();
  SetRecord(2, kSoundDescTypeSilence);
  SetRecord(6, uint32_t(-0x30000));
  // Stores the float's bit pattern; a plain conversion of 0.5f to an integer would store 0.
  SetRecord(8, std::bit_cast<uint32_t>(0.5f));
  ASSERT_EQ(Make(), 1);
  EXPECT_EQ(int32_t(GuestRef<SoundNodeHeader>(node_).level), -0x30000);
  EXPECT_EQ(SoundNodeTypeDispatchB(node_), 0.5f);

  // One block holds the format and, behind it, two guest words: node_slot passes the node's
  // address in and voice_slot receives the created node.
  const uint32_t format = SoundHeapAlloc(sizeof(SoundOutFormat) + 8);
  GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
  const uint32_t node_slot = format + sizeof(SoundOutFormat), voice_slot = node_slot + 4;
  GuestRef<be<uint32_t>>(node_slot) = node_;
  ASSERT_EQ(SoundOutVoiceCreateForNode(voice_slot, 0, format, node_slot, 0), 0);
  const uint32_t silence = GuestRef<be<uint32_t>>(voice_slot);
  const uint32_t voice = GuestRef<SoundSilenceNode>(silence).voice;
  // 0x8000 is 32768, or 0.5 * 65536: a time in 1/65536 seconds, not a frame count, which would be
  // 24000.
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).length_time, 0x8000) << "half a second of 48 kHz frames";
  // Without this the silence node would still be counted when teardown compares the heap.
  SoundNodeCallDestroy(silence, kSoundOutDeleteFree);
  SoundHeapFree(format);
}

TEST_F(SoundNodeMakeTest, PollOfNoRequestTouchesNothing) {
  EXPECT_EQ(SoundNodeCopyPoll(0), 0);
  EXPECT_EQ(SoundNodeCopyPoll(kSoundNodeRequestFailed), 0);
  // The filter goes by size, so the allocation of the request itself is the one that fails.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundNodeCopyReq); });
  SetRecord(2, 8);
  EXPECT_EQ(SoundNodeCopyRequest(record_, node_, SoundBlob{0, 0}, blob_), kSoundNodeRequestFailed);
  // TearDown does not clear the filter, so the test does.
  SoundHeapSetFailureFilter({});
}

// Record and node number their words differently: the level goes from record word 6 to node word
// 3, and the slot table offset 64 in record word 4 becomes the address blob_.base + 64 in node
// word 19.
TEST_F(SoundNodeMakeTest, TypeSixTakesItsFieldsAndTablesFromTheBlob) {
  SetRecord(1, 0x66);
  SetRecord(2, 6);
  SetRecord(4, 64);          // slot table
  SetRecord(5, 0x100);       // data offset
  SetRecord(6, 0x20000);     // level
  SetRecord(9, 2);           // slot count
  SetRecord(10, 1);          // ready
  SetRecord(12, 1);          // present
  SetRecord(17, 0xABCD);     // placement word
  SetRecord(19, 0x40);       // placement offset
  SetRecord(20, 1);          // one item
  SetRecord(21, 0);
  // A value the unplaced make must leave alone; the placed make further down replaces it.
  N().word(13) = 0x5555;
  ASSERT_EQ(Make(), 1);
  EXPECT_EQ(SoundNodePayload(node_), 1u);
  EXPECT_EQ(N().word(1), 0x66u);
  EXPECT_EQ(N().word(3), 0x20000u);
  EXPECT_EQ(N().word(6), 1u);
  EXPECT_EQ(N().word(8), 1u);
  // Guest words are big-endian, so the half at the lower address is the upper 16 bits.
  EXPECT_EQ(N().word(9), 2u << 16) << "the slot count is the half at +32";
  EXPECT_EQ(N().word(12), kSampleBase + 0x100) << "not placed: from the sample data";
  EXPECT_EQ(N().word(13), 0x5555u) << "not placed: the placement word stays";
  EXPECT_EQ(N().word(17), blob_.base);
  EXPECT_EQ(N().word(18), 1u);
  EXPECT_EQ(N().word(19), blob_.base + 64);
  EXPECT_EQ(N().word(20), 2u);

  // Word 13 selects the placed form: the address then comes from word 19 and the blob, not from
  // word 5 and the sample data.
  SetRecord(13, 1);
  SetRecord(21, 32);
  ASSERT_EQ(Make(), 1);
  EXPECT_EQ(N().word(12), blob_.base + 0x40) << "placed: in the blob";
  EXPECT_EQ(N().word(13), 0xABCDu);
}

TEST_F(SoundNodeMakeTest, TypeSixWithTablesOutsideTheBlobIsRefused) {
  struct Case {
    const char* name;
    uint32_t slot_offset, slots, item_offset, items;
  };
  // The numbers fit 48-byte slots. Two slots from offset 464 need 96 bytes where 48 remain.
  // 0x05555556 * 48 is 0x100000020, which wraps to 32 in 32 bits and would seem to fit. Offset 516
  // lies past the 512-byte blob, and an item at 508 has only 4 bytes left.
  const Case cases[] = {
      {"slots past the end", kBlobBytes - 48, 2, 0, 0},
      {"slot count wraps", 48, 0x05555556, 0, 0},
      {"slot offset past the blob", kBlobBytes + 4, 1, 0, 0},
      {"items past the end", 0, 1, kBlobBytes - 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRecord(2, 6);
    SetRecord(4, c.slot_offset);
    SetRecord(9, c.slots);
    SetRecord(20, c.items);
    SetRecord(21, c.item_offset);
    N().word(4) = 9;
    EXPECT_EQ(Make(), 0);
    EXPECT_EQ(SoundNodePayload(node_), 0u);
    // A refused node keeps neither an item address nor an item count, so no reader can walk a
    // table outside the blob.
    EXPECT_EQ(N().word(17), 0u);
    EXPECT_EQ(N().word(18), 0u);
  }
}

TEST_F(SoundNodeMakeTest, TypeOneLoadsThroughTheDevice) {
  struct Case {
    const char* name;
    SoundOutputDeviceFaults faults;
    bool device;
    int32_t made;
  };
  const Case cases[] = {
      {"done at once", {}, true, 1},
      {"pending, then done", {.load_pending_polls = 5}, true, 1},
      {"failed", {.load_fails = true, .load_pending_polls = 2}, true, 0},
      {"refused", {.refuse_load = true}, true, 0},
      {"no device", {}, false, 0},
      {"never ends", {.load_pending_polls = UINT32_MAX}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is started or stopped to suit each case, so the cases do not depend on their
    // order.
    if (c.device && GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) == 0) StartDevice();
    if (!c.device && GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) != 0) {
      SoundOutputDeviceStopForTest();
      GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
      live_bytes_ = *g_sound_heap_bytes;
    }
    SoundOutputDeviceSetFaults(c.faults);
    PlaceWave();
    // Wipes the previous case's description and payload, which could otherwise satisfy the checks
    // below.
    N() = SoundBankNode{};
    N().word(4) = 9;
    EXPECT_EQ(Make(), c.made);
    EXPECT_EQ(N().word(2), 1u);
    EXPECT_EQ(SoundNodePayload(node_), uint32_t(c.made)) << "a node whose load did not end done is not played";
    // The wave is described even when its load is refused or fails, so a filled description does
    // not mean the node can be played; the payload tells that.
    if (c.device) {
      EXPECT_EQ(D().info.segment.memory, data_) << "the device described the wave into its node";
    }
  }
}

TEST_F(SoundNodeMakeTest, ReleasingATypeOneNodeLetsItsWaveGoOnlyWithADevice) {
  PlaceWave();
  StartDevice();
  ASSERT_EQ(Make(), 1);
  ASSERT_EQ(D().info.segment.memory, data_);

  // Node 0 is accepted and ignored.
  SoundNodeWaveRelease(0);
  // The type is changed by hand while the wave description stays, so only the type check can keep
  // the wave; it is set back to 1 before the real release.
  N().word(2) = 6;
  SoundNodeWaveRelease(node_);
  EXPECT_EQ(D().info.segment.memory, data_) << "only a type-1 node's wave goes";
  N().word(2) = 1;
  // Besides letting the wave go, this clears the node's type and payload.
  SoundNodeRelease(node_);
  EXPECT_EQ(D().info.segment.memory, 0u) << "no later voice reads the bank's data";
  EXPECT_EQ(D().info.segment.bytes, 0u);
  EXPECT_EQ(N().word(2), 0u);
  EXPECT_EQ(SoundNodePayload(node_), 0u);
  EXPECT_EQ(int32_t(g_sound_lock_state->count_b), 0) << "lock B is given back";

  // Without a device the node keeps its description.
  ASSERT_EQ(Make(), 1);
  SoundOutputDeviceStopForTest();
  GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
  // The stopped device's memory has left the heap count, so the expected count is taken again.
  live_bytes_ = *g_sound_heap_bytes;
  SoundNodeRelease(node_);
  EXPECT_EQ(D().info.segment.memory, data_);
  EXPECT_EQ(N().word(2), 0u);
}

TEST_F(SoundNodeMakeTest, APendingRequestStaysUntilItsLoadEnds) {
  StartDevice();
  SoundOutputDeviceSetFaults({.load_pending_polls = 1});
  PlaceWave();
  const uint32_t request = SoundNodeCopyRequest(record_, node_, SoundBlob{data_, data_bytes_}, blob_);
  ASSERT_NE(request, kSoundNodeRequestFailed);
  EXPECT_GE(GuestRef<SoundNodeCopyReq>(request).load_id, 0);
  // With one pending poll, the first poll answers 2, still loading, and the second 3, done.
  // Nothing here frees the request, so teardown's heap check also proves that the finishing poll
  // did.
  EXPECT_EQ(SoundNodeCopyPoll(request), 2);
  EXPECT_EQ(SoundNodeCopyPoll(request), 3);
  EXPECT_EQ(SoundNodePayload(node_), 1u);
}

// A bank whose type-1 records are the bank wave writer's entries: the device describes each wave
// into its node against the bank's data block and blob, the node's marker list is relocated, and a
// resident wave opens a platform voice.
class SoundNodeBankWaveTest : public SoundNodeMakeTest {
 protected:
  void SetUp() override {
    // The base goes first: it zeroes the heap count and creates the locks, and its own baseline is
    // then replaced by StartDevice.
    SoundNodeMakeTest::SetUp();
    StartDevice();
  }
  // Whether the described wave opens a voice (let go again at once).
  bool Opens() {
    // The voice opens from the info part inside the description, not from the start of the node.
    const uint32_t voice = SoundOutWaveVoiceOpen(node_ + uint32_t(offsetof(SoundOutWaveDesc, info)));
    if (voice == 0) return false;
    // Finalizing does not give the voice's block back, so it is freed separately.
    SoundOutPlatformVoiceFinalize(voice);
    SoundHeapFree(voice);
    return true;
  }
};

TEST_F(SoundNodeBankWaveTest, AResidentWaveIsDescribedIntoItsNodeAndOpens) {
  Place(tools::WriteBankWaves({Tone(2)}));
  // The counter is compared as a difference, so its starting value does not matter.
  const uint32_t registered = g_sound_output_globals->id_counter;
  ASSERT_EQ(Make(), 1);
  EXPECT_EQ(g_sound_output_globals->id_counter, registered + 1) << "registered once with the device";
  EXPECT_EQ(SoundNodePayload(node_), 1u);
  EXPECT_EQ(D().h.id, 0x77u);
  EXPECT_EQ(D().h.type, 1u);
  EXPECT_EQ(D().info.sample_rate, 48000u);
  EXPECT_EQ(D().info.channels, 2u);
  EXPECT_EQ(D().info.segment.memory, data_) << "the data resolved against the bank's data block";
  EXPECT_EQ(D().info.segment.bytes, data_bytes_);
  EXPECT_EQ(D().info.segment.frames, 480u);
  EXPECT_EQ(N().word(25), blob_.base + kMarkerAt) << "the marker list";
  EXPECT_EQ(N().word(26), 1u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(blob_.base + kMarkerAt), blob_.base + 8) << "each marker's payload relocated";
  EXPECT_TRUE(Opens());
}

TEST_F(SoundNodeBankWaveTest, WavesTheDeviceCannotTakeAreRefused) {
  struct Case {
    const char* name;
    uint32_t word, value;  // an entry word written over the tool's
    bool made, opens;
  };
  // Tone(2) holds 480 * 2 * 2 = 1920 bytes. Offset 2 plus 1920 runs past the block, and 480 * 4 +
  // 2 asks for 1922. UINT32_MAX - 3 plus 1920 wraps to 1916, which would seem to fit. The first
  // case rewrites the id with its own value and so changes nothing.
  const Case cases[] = {
      {"as written", 0, 0x77, true, true},
      {"data offset past the data block", 16, 2, false, false},
      {"data offset wraps", 16, UINT32_MAX - 3, false, false},
      {"more bytes than the data block", 68, 480 * 4 + 2, false, false},
      {"marker list past the blob", 108, kBlobBytes - 4, false, false},
      {"streamed: registered, but no voice plays it", 44, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::BankWaveImage image = tools::WriteBankWaves({Tone(2)});
    // Grown to a full record, so the marker words at bytes 104 and 108 exist and the copy replaces
    // every record word.
    image.entries[0].resize(sizeof(SoundBankNodeRecord), 0);
    tools::SetBankWaveWord(image.entries[0], 104, 1);
    tools::SetBankWaveWord(image.entries[0], 108, kMarkerAt);
    // Written last, so a case may override the marker words set just above. Positions here are
    // byte offsets, unlike SetRecord's word numbers.
    tools::SetBankWaveWord(image.entries[0], c.word, c.value);
    Place(image);
    // Copied again because Place writes its own marker words into the record, which would undo the
    // case that moves the marker list.
    std::memcpy(&GuestRef<uint8_t>(record_), image.entries[0].data(), image.entries[0].size());
    const uint32_t registered = g_sound_output_globals->id_counter;
    EXPECT_EQ(Make(), c.made ? 1 : 0);
    // A refused wave must not use up an id.
    EXPECT_EQ(g_sound_output_globals->id_counter, registered + (c.made ? 1 : 0));
    if (c.made) {
      EXPECT_EQ(Opens(), c.opens);
    } else {
      EXPECT_EQ(SoundNodePayload(node_), 0u);
    }
  }
}

}  // namespace
}  // namespace tarn::sound
