/*
 * Lets the user choose a storage device and attaches a thumbnail to a save package. The selector
 * runs asynchronously: it is started with a completion record in guest memory, and the calling
 * thread keeps presenting frames until that record's status leaves pending or the wait runs out.
 * The chosen device id goes into the manager, from where the thumbnail code takes it to describe
 * the package. The two functions report success in opposite ways, 0 for the selector and 1 for the
 * thumbnail.
 */
#include <chrono>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_end.h"
#include "game/render/renderer.h"
#include "game/save/save_block.h"
#include "game/save/save_log.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::save {
namespace {

// The selector's answer lands here, not on a stack: a selector that outlasts its wait still
// writes into memory that is its own.
struct SelectorAnswer {
  be<uint32_t> device_id;
  orvix::console::ContentOverlapped completion;
};
bridge::PlacedGuestGlobal<SelectorAnswer> g_selector_answer{"save.selector_answer"};

constexpr uint32_t kSelectorWaitMs = 10 * 60 * 1000;
constexpr uint32_t kThumbnailShare = 1;

// One cleared frame presented while the selector is open.
void SelectorFramePresent(uint32_t record) {
  // The wait loop occupies the calling thread, so sound loading is called from here, once per
  // presented frame.
  if (*sound::g_sound_manager != 0) sound::SoundDataLoad(*sound::g_sound_manager, 0);
  const uint32_t renderer = *render::g_renderer;
  const float parameter = renderer != 0 ? float(core::GuestRef<render::SceneRenderer>(renderer).present_parameter) : 0.0f;
  if (record != 0) core::GuestRef<render::DeviceRecord>(record).clear_request = 1;
  render::FrameEndPresent(record, 0, 0, parameter);
}

}  // namespace

int32_t SaveDeviceSelect(uint32_t manager, uint32_t user, uint32_t content_flags, uint32_t bytes_requested) {
  using namespace orvix::console;
  SelectorAnswer& answer = *g_selector_answer;
  // A selector left open by an earlier timeout still owns this record. Clearing or reusing it now
  // would mix two answers, so the call gives up until the old one closes.
  if (load_shared_be(answer.completion.status) == kErrorIoPending) {
    ORVIX_LOG_WARN(SaveLog(), "SaveDeviceSelect: the selector shown before has not closed yet");
    return 1;
  }
  // The record is cleared before the selector is shown; clearing it later could wipe out an answer
  // that had already arrived.
  answer.device_id = 0;
  GuestMemset(g_selector_answer.address() + uint32_t(offsetof(SelectorAnswer, completion)), 0,
              sizeof(ContentOverlapped));
  const uint32_t shown = GuestShowDeviceSelectorUI(
      user, kContentTypeSavedGame, content_flags, uint64_t(bytes_requested), g_selector_answer.address(),
      g_selector_answer.address() + uint32_t(offsetof(SelectorAnswer, completion)));
  // Pending is the one answer that means a selector is open; with anything else there is no
  // completion to wait for.
  if (shown != kErrorIoPending) {
    ORVIX_LOG_WARN(SaveLog(), "SaveDeviceSelect: the selector could not be shown (answer {})", shown);
    return 1;
  }
  const uint32_t record = *render::g_device_record_pointer;
  // Remembered in a flag so that the leave after the loop matches the enter, whatever the frames
  // in between do to the device pointer.
  const bool device = record != 0 && core::GuestRef<render::DeviceRecord>(record).device != 0;
  if (device) render::DeviceCriticalEnter(record);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSelectorWaitMs);
  bool closed = false;
  // At least one frame is presented, and the status is read after it, so an answer arriving during
  // the last frame still counts.
  do {
    SelectorFramePresent(record);
    closed = load_shared_be(answer.completion.status) != kErrorIoPending;
  } while (!closed && std::chrono::steady_clock::now() < until);
  if (device) render::DeviceCriticalLeave(record);
  if (!closed) {
    ORVIX_LOG_ERROR(SaveLog(), "SaveDeviceSelect: the selector stayed open for {} s: no device chosen",
                    kSelectorWaitMs / 1000);
    // The status is still pending here, which is what makes the check at the top refuse the next
    // call.
    return 1;
  }
  // Closed without a usable answer: the manager keeps the device id it had.
  if (answer.completion.extended_error != 0) return 1;
  // Taken after the wait, so storage workers are not held up for the minutes a selector may stay
  // open.
  StorageLockScope lock;  // a storage worker reads the device id
  Manager(manager).device_id = answer.device_id;
  return 0;
}
TARN_GUEST_FUNCTION(SaveDeviceSelect);

uint32_t SaveThumbnailSet(uint32_t manager, uint32_t name) {
  using namespace orvix::console;
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(sizeof(ContentDataRecord));
  if (*g_active_user_index < 0) return 0;
  if (!SaveNameUsable(name, "SaveThumbnailSet")) return 0;
  SaveRecordFill(record, Manager(manager).device_id, name);
  // The display name stays empty.
  GuestMemset(record + uint32_t(offsetof(ContentDataRecord, display_name)), 0, kContentDisplayNameUnits * 2);
  const uint32_t file = GuestCreateFile(SaveThumbnailPathText(), kGenericRead, kThumbnailShare, 0, kOpenExisting, 0, 0);
  if (file == kInvalidHandleValue) return 0;
  const uint32_t size = GuestQueryFileSize(file, 0);
  // A failed size query skips the allocation and shares the exit of a failed allocation.
  const uint32_t bytes = size != 0xFFFFFFFF ? GuestOperatorNew(size) : 0;
  if (bytes == 0) {
    GuestCloseHandle(file);
    return 0;
  }
  const uint32_t count = frame.Allocate(4);
  // A short read counts as a failure, since the thumbnail call below is told the full size.
  if (GuestReadFile(file, bytes, size, count, 0) == 0 || core::GuestRef<be<uint32_t>>(count) != size) {
    GuestCloseHandle(file);
    GuestOperatorDelete(bytes);
    return 0;
  }
  // No completion record is passed, so the call is finished when it returns and the image can be
  // freed right after it.
  const uint32_t set = GuestContentSetThumbnail(SaveUser(), record, bytes, size, 0);
  GuestCloseHandle(file);
  GuestOperatorDelete(bytes);
  // Turns the content call's 0 for success into this function's 1.
  return set == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(SaveThumbnailSet);

}  // namespace tarn::save
