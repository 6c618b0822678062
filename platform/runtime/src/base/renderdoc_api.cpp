#include "orvix/base/renderdoc_api.h"

#include <dlfcn.h>

namespace orvix {

// The layer injects this library; RTLD_NOLOAD finds it only when it is already there.
constexpr const char* kCaptureLayerLibrary = "librenderdoc.so";

std::unique_ptr<RenderDocAPI> RenderDocAPI::CreateIfConnected() {
  void* library = dlopen(kCaptureLayerLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  return std::unique_ptr<RenderDocAPI>(new RenderDocAPI(library));
}

RenderDocAPI::~RenderDocAPI() { dlclose(library_); }

}  // namespace orvix
