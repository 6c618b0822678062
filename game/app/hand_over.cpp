// The hand-over to another program of the disc: no archive read or GPU binding is left behind,
// the last picture stays on the display when asked, and the platform starts the target program,
// with launch data for the one program that takes it.
#include <cstring>
#include <string_view>

#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_system.h"
#include "game/render/render_target_resolve.h"
#include "game/render/renderer.h"
#include "orvix/console/notifications.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/threads.h"
#include "orvix/console/title_routines.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

namespace {

inline constexpr uint32_t kHandOverPauseMs = 100;

struct TargetPath {
  char text[kAppTextBytes];
};
struct LaunchData {
  char text[kLaunchDataBytes];
};

// Copies at most kAppTextMaxLength characters and always ends the copy.
void CopyText(char (&to)[kAppTextBytes], const char* from) {
  const size_t length = strnlen(from, kAppTextMaxLength);
  std::memcpy(to, from, length);
  to[length] = 0;
}

void DeviceQuiesce(const AppObject& a) {
  core::ArchiveReadsFlush();
  render::DeviceLockEnter();
  render::FrameEntry(*render::g_renderer);
  core::StepOrderLogStep("DeviceUnbindAll");
  render::DeviceUnbindAll();
  if (a.keep_picture != 0) render::DevicePersistDisplay();
  render::DeviceLockLeave();
}

}  // namespace

void AppHandOver(uint32_t) {
  AppObject& a = core::GuestRef<AppObject>(*kAppObject);
  DeviceQuiesce(a);
  orvix::console::GuestSleep(kHandOverPauseMs);
  bridge::GuestStackFrame frame;
  auto path = frame.Local<TargetPath>();
  CopyText(path->text, a.target_given != 0 ? a.target_path : g_app_texts->built_in_target);
  orvix::console::GuestStrupr(path.address());
  const AppTexts& t = *g_app_texts;
  const std::string_view program(t.launch_data_program, strnlen(t.launch_data_program, kAppTextMaxLength));
  if (std::string_view(path->text) == program) {
    auto data = frame.Local<LaunchData>();
    std::memcpy(data->text, t.launch_data, kLaunchDataBytes);
    data->text[kLaunchDataBytes - 1] = 0;
    orvix::console::XamLoaderSetLaunchData(data.address(), uint32_t(std::strlen(data->text)) + 1);
  }
  orvix::console::GuestLaunchImage(path.address(), 0);
  // The platform refused the launch: the game goes on, and the request is not retried every pass.
  ORVIX_LOG_ERROR(orvix::log::core(), "AppHandOver: the launch of {} did not happen; the game goes on",
                  std::string_view(path->text));
  orvix::store_shared<uint8_t>(&core::GuestRef<AppObject>(*kAppObject).hand_over_requested, 0);
}

}  // namespace tarn::app
