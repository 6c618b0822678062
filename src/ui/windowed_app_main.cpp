#include <memory>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "orvix/ui/windowed_app_context.h"
#include "ui/orvix_app.h"

namespace orvix {

namespace {

// The file writer drains only when asked: every return from main asks, so no last line is lost.
struct FlushLogsOnReturn {
  FlushLogsOnReturn() = default;
  FlushLogsOnReturn(const FlushLogsOnReturn&) = delete;
  FlushLogsOnReturn& operator=(const FlushLogsOnReturn&) = delete;
  ~FlushLogsOnReturn() { FlushLogging(); }
};

}  // namespace

int WindowedAppMain(int argc, char** argv, const ui::WindowedAppCreator& creator) {
  const FlushLogsOnReturn flush_logs;
  const std::vector<std::string> positional = cvar::Init(argc, argv);
  cvar::ApplyEnvironment();
  InitLoggingEarly();

  auto context = std::make_unique<ui::SDLWindowedAppContext>();
  if (!context->Initialize()) return 1;

  std::unique_ptr<ui::WindowedApp> app = creator ? creator(*context) : nullptr;
  if (!app) {
    ORVIX_LOG_ERROR(log::core(), "The title made no application");
    return 1;
  }
  const std::vector<std::string>& names = app->positional_names();
  for (size_t i = 0; i < names.size() && i < positional.size(); ++i) app->positional_options()[names[i]] = positional[i];

  const bool initialized = app->OnInitialize();
  // The app's initialisation loaded its plug-ins and its settings files: a setting still unknown
  // now is none of the program's.
  cvar::ReportUnknownSettings();
  int status = 1;
  if (initialized) status = context->RunMainMessageLoop();

  context->ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
  app.reset();
  context.reset();
  return status;
}

}  // namespace orvix
