// An application with windows: what a title's program gives the windowed-app context. The program's
// main creates the context, then the application through its creator.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvix/ui/windowed_app_context.h"

namespace orvix::ui {

class WindowedApp {
 public:
  virtual ~WindowedApp();
  WindowedApp(const WindowedApp&) = delete;
  WindowedApp& operator=(const WindowedApp&) = delete;

  // Start-up on the UI thread before the message loop; false ends the program with status 1.
  virtual bool OnInitialize() = 0;
  // After the message loop, on the UI thread.
  virtual void OnDestroy() {}

  WindowedAppContext& app_context() const { return app_context_; }
  const std::string& name() const { return name_; }
  const std::string& usage() const { return usage_; }
  // Names of the positional command-line arguments, in order.
  const std::vector<std::string>& positional_names() const { return positional_names_; }
  // The positional arguments by name, as main paired them.
  std::map<std::string, std::string>& positional_options() { return positional_options_; }

 protected:
  WindowedApp(WindowedAppContext& app_context, std::string name, std::string usage = {});

  std::vector<std::string> positional_names_;

 private:
  WindowedAppContext& app_context_;
  std::string name_;
  std::string usage_;
  std::map<std::string, std::string> positional_options_;
};

using WindowedAppCreator = std::function<std::unique_ptr<WindowedApp>(WindowedAppContext&)>;

}  // namespace orvix::ui
