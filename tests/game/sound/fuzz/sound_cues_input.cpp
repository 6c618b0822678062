/*
 * Puts the input's ids and bytes into a directory block, has one of three readers fill a sound cue
 * record from it, checks the record and releases it. The archive environment has to stand first,
 * since the block goes in through the global object directory. The block lives only for the read,
 * while the record is passed back to the caller, who owes it a release of the matching kind.
 */
#include "tests/game/sound/fuzz/sound_cues_input.h"

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/objects/creation/link_records.h"
#include "game/sound/cues/sound_cues.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

uint32_t SoundCueReadFromBlock(SoundCueReader reader, std::span<const uint32_t> ids, std::span<const uint8_t> bytes) {
  core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = DirectoryBlockPut(d, ids, bytes);
  if (block == 0) return 0;
  uint32_t record = 0;
  switch (reader) {
    case SoundCueReader::kScript:
      record = core::NewLockedZeroed(sizeof(sound::SoundCueScript));
      if (record != 0) {
        // The memory comes zeroed, so the kind is written by hand before the read.
        core::GuestRef<sound::SoundCueScript>(record).header.cue_kind = sound::kSoundCueKindScript;
        sound::SoundCueScriptRead(record);
      }
      break;
    case SoundCueReader::kObject:
      record = sound::SoundCueObjectAlloc();
      if (record != 0) sound::SoundCueObjectRead(record);
      break;
    case SoundCueReader::kSet:
      record = core::NewLockedZeroed(sizeof(sound::SoundCueSet));
      if (record != 0) sound::SoundCueSetRead(record);
      break;
  }
  core::HeapFreeLocked(block);
  return record;
}

void SoundCueReleaseRead(SoundCueReader reader, uint32_t record) {
  // The count in the first 16 bits is forced to 1, whatever it held, so that the release below is
  // the last one.
  core::GuestRef<orvix::be<uint16_t>>(record) = 1;
  if (reader == SoundCueReader::kSet) {
    sound::ChannelSetRelease(record);
  } else {
    objects::RefCounted16ReleaseL(record);
  }
}

std::string SoundCuesInputRun(const uint8_t* data, size_t size) {
  if (size < 1 || size > kSoundCuesInputMaxBytes) return "";
  DataArchiveEnvironment env;
  // Low bits of 3 are folded onto the set reader: 0x0B reads as a set and asks for 2 ids.
  const auto reader = SoundCueReader((data[0] & 3) == 3 ? 2 : data[0] & 3);
  const size_t payload = size - 1;
  // The count is cut to the whole words present: 5 ids asked of 10 payload bytes give 2 ids and
  // leave 2 bytes of data.
  const size_t id_count = std::min<size_t>(data[0] >> 2, payload / 4);
  std::vector<uint32_t> ids(id_count);
  for (size_t i = 0; i < id_count; ++i) {
    const uint8_t* at = data + 1 + 4 * i;
    ids[i] = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
  }
  const std::span<const uint8_t> bytes(data + 1 + 4 * id_count, payload - 4 * id_count);
  const uint32_t record = SoundCueReadFromBlock(reader, ids, bytes);
  if (record == 0) return "";
  std::string failure;
  if (reader == SoundCueReader::kSet) {
    if (core::GuestRef<sound::SoundCueSet>(record).member_count > sound::kSoundCueSetMemberCount) {
      failure = "a set holds more than ten members";
    }
  } else if (reader == SoundCueReader::kObject) {
    const sound::SoundCueObject& c = core::GuestRef<sound::SoundCueObject>(record);
    if (c.header.cue_kind != sound::kSoundCueKindObject || c.version != sound::kSoundCueObjectVersion) {
      failure = "an object sound cue not of kind 5 at version 2";
    }
  }
  SoundCueReleaseRead(reader, record);
  return failure;
}

}  // namespace tarn::test
