// libFuzzer entry: shading-language source of any content (translated guest shaders, cached source
// files) must give a library or an error, and its entry points and argument structs must be read
// without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Metal/Metal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MTL::Device* device = MTL::CreateSystemDefaultDevice();
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  const std::string text(reinterpret_cast<const char*>(data), size);
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(NS::String::string(text.c_str(), NS::UTF8StringEncoding), nullptr, &error);
  if (library) {
    NS::Array* names = library->functionNames();
    for (NS::UInteger i = 0; i < names->count(); ++i) {
      MTL::Function* function = library->newFunction(names->object<NS::String>(i));
      for (NS::UInteger index = 0; index < 31; ++index) {
        if (MTL::ArgumentEncoder* encoder = function->newArgumentEncoder(index)) encoder->release();
      }
      function->release();
    }
    library->release();
  }
  pool->release();
  return 0;
}
