// The log console: the latest log lines, coloured by level, scrolled to the newest while the user
// has not scrolled away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/ui/imgui_drawer.h"

namespace orvix::ui {

// Where the console reads its lines: the application's capture of the log.
class LogLineSource {
 public:
  virtual ~LogLineSource() = default;
  // Messages received so far; the console reads the lines again when it changes.
  virtual uint64_t total() const = 0;
  // f(level, line) for each kept line, oldest first, under the source's lock. level is spdlog's.
  virtual void ForEachLine(const std::function<void(int level, std::string_view line)>& f) const = 0;
};

class ConsoleDialog final : public ImGuiDialog {
 public:
  ConsoleDialog(ImGuiDrawer* imgui_drawer, std::shared_ptr<LogLineSource> source);
  void OnDraw(ImGuiIO& io) override;

 private:
  struct Line {
    int level;
    std::string text;
  };
  void Refresh();

  std::shared_ptr<LogLineSource> source_;
  std::vector<Line> lines_;
  uint64_t seen_total_ = 0;
  bool refreshed_once_ = false;
};

}  // namespace orvix::ui
