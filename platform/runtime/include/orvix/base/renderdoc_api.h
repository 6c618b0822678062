// The frame-capture layer's in-application interface, when the process runs under the layer.
#pragma once

#include <memory>

namespace orvix {

class RenderDocAPI {
 public:
  // An object while the capture layer is loaded into this process; null otherwise. Loads nothing.
  static std::unique_ptr<RenderDocAPI> CreateIfConnected();
  ~RenderDocAPI();
  RenderDocAPI(const RenderDocAPI&) = delete;
  RenderDocAPI& operator=(const RenderDocAPI&) = delete;

 private:
  explicit RenderDocAPI(void* library) : library_(library) {}
  void* library_;
};

}  // namespace orvix
