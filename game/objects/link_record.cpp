/*
 * Reads one link record from the load stream and acquires the references its ids name. The stream
 * is sequential: first id, three words, flags, then the parts the flags announce, so each read has
 * to keep its place even when its id turns out to be empty. Each acquisition gets the guest
 * address of a record field as its slot.
 */
#include "game/objects/link_record.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"

namespace tarn::objects {

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kAcquireAddReference = 2;  // RegistryAcquireById's flags
constexpr uint32_t kCompletionCountdown = 1;

uint32_t Acquire(uint32_t id, uint32_t slot) {
  return core::RegistryAcquireById(*core::g_resource_registry, id, kAcquireAddReference, 0, slot);
}

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

}  // namespace

uint32_t LinkRecordRead(uint32_t record) {
  StreamLinkRecord& r = core::GuestRef<StreamLinkRecord>(record);
  core::LoadStream s = core::LoadStream::Open();
  uint32_t result = 1;
  const uint32_t first = s.Id();
  for (be<uint32_t>& word : r.words) word = s.U32();
  const uint32_t flags = s.U32();
  r.flags = flags;
  if (first != kNoId) result = Acquire(first, Field(record, offsetof(StreamLinkRecord, first)));
  // The flags decide how many bytes follow: 0xA brings a second id, then the mode byte and a third
  // id, while 0x8 brings only the latter two.
  if ((flags & LinkRecordFlags::kSecond) != 0) {
    const uint32_t second = s.Id();
    if (second != kNoId) result = Acquire(second, Field(record, offsetof(StreamLinkRecord, second)));
  }
  if ((flags & LinkRecordFlags::kThird) != 0) {
    r.mode = s.U8();
    const uint32_t third = s.Id();
    if (third != kNoId) {
      // Neither branch keeps its acquisition's result, so the answer still speaks for the first or
      // second id.
      if (r.mode != 0) {
        Acquire(third, Field(record, offsetof(StreamLinkRecord, third)));
      } else {
        // Posted ahead of the acquisition into fourth, with the record as its argument.
        core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(AnimSequenceAddRefOnLoad),
                                  kCompletionCountdown, record, 0, 0, 0);
        Acquire(third, Field(record, offsetof(StreamLinkRecord, fourth)));
      }
    }
  }
  s.Commit();
  return result;
}

}  // namespace tarn::objects
