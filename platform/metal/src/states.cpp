// Samplers, depth/stencil states and pipeline states: each keeps a copy of its descriptor.
#include <mutex>
#include <unordered_set>

#include "orvix/metal/inspect.h"
#include "src/objects.h"
#include "src/vulkan_draws.h"

namespace orvix::metal::detail {
namespace {

constexpr const char* kPipelineErrorDomain = "MTLPipelineErrorDomain";
constexpr NS::Integer kPipelineErrorInvalid = 1;

// By the Cocoa naming rule copy() hands its caller a reference, so it is adopted and not retained
// again. The copy keeps later edits of the caller's descriptor out of the state. The descriptor
// must not be null here; the Device methods below turn null away first.
template <class T>
Ref<T> AdoptCopy(const T* descriptor) {
  return Ref<T>::Adopt(descriptor->copy());
}

// A null label leaves the object's own label as it was.
void SetLabelFrom(MTL::LabelledObject* object, const NS::String* label) {
  if (label) object->setLabel(label);
}

bool IsSampleCount(NS::UInteger n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Why a render pipeline descriptor cannot make a pipeline, or empty.
std::string RenderPipelineProblem(const MTL::RenderPipelineDescriptor* d) {
  // Comes first because the checks below read through d. The first problem found is the one
  // reported.
  if (!d) return "no descriptor";
  const MTL::Function* vertex = d->vertexFunction();
  if (!vertex) return "no vertex function";
  if (vertex->functionType() != MTL::FunctionTypeVertex) {
    return std::string("'") + vertex->name()->utf8String() + "' is not a vertex function";
  }
  // A fragment function is optional: a descriptor without one passes, while a function of another
  // kind is refused.
  if (const MTL::Function* fragment = d->fragmentFunction();
      fragment && fragment->functionType() != MTL::FunctionTypeFragment) {
    return std::string("'") + fragment->name()->utf8String() + "' is not a fragment function";
  }
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) {
    MTL::PixelFormat format = d->colorAttachments()->object(i)->pixelFormat();
    // An invalid format marks an attachment that is not in use, so it is skipped and not reported.
    if (format == MTL::PixelFormatInvalid) continue;
    const PixelFormatInfo* info = FindPixelFormat(format);
    if (!info || !info->color) {
      return "colour attachment " + std::to_string(i) + " has format " + std::to_string(format) +
             ", which is not a colour format";
    }
  }
  for (MTL::PixelFormat format : {d->depthAttachmentPixelFormat(), d->stencilAttachmentPixelFormat()}) {
    if (format == MTL::PixelFormatInvalid) continue;
    const PixelFormatInfo* info = FindPixelFormat(format);
    if (!info || !(info->depth || info->stencil)) {
      return "format " + std::to_string(format) + " is not a depth or stencil format";
    }
  }
  if (!IsSampleCount(d->sampleCount())) return "bad sample count " + std::to_string(d->sampleCount());
  return {};
}

// Null for a function that has no host implementation, or one of another kind than Run. The
// pointer leads into the function's own record, so it must not be used after the function is gone.
template <class Run>
const Run* HostOf(const MTL::Function* function) {
  if (!function) return nullptr;
  const std::optional<HostImplementation>& host = FunctionImpl::Of(function)->host;
  return host ? std::get_if<Run>(&*host) : nullptr;
}

}  // namespace

namespace {
struct LiveSamplers {
  std::mutex mutex;
  std::unordered_set<const void*> samplers;
};
LiveSamplers& Live() {
  static LiveSamplers* live = new LiveSamplers();  // samplers may outlive the statics
  return *live;
}
}  // namespace

// Compares the address without reading through it, so a stale value may be asked about. The answer
// holds for the moment of the lock, and a new sampler at a reused address counts as live.
bool IsLiveSampler(const void* address) {
  std::lock_guard lock(Live().mutex);
  return Live().samplers.contains(address);
}

SamplerStateImpl::SamplerStateImpl(MTL::Device* device, const MTL::SamplerDescriptor* descriptor)
    : device(device), descriptor(AdoptCopy(descriptor)) {
  SetLabelFrom(this, descriptor->label());
  std::lock_guard lock(Live().mutex);
  // Entered last, once the descriptor and the label are in place. The set compares raw addresses,
  // and a base class part may lie elsewhere than the object's start, so insertion and removal cast
  // to the same type.
  Live().samplers.insert(static_cast<const MTL::SamplerState*>(this));
}

// The body runs before the members are destroyed, so the address leaves the set while the
// descriptor still exists.
SamplerStateImpl::~SamplerStateImpl() {
  std::lock_guard lock(Live().mutex);
  Live().samplers.erase(static_cast<const MTL::SamplerState*>(this));
}

DepthStencilStateImpl::DepthStencilStateImpl(MTL::Device* device, const MTL::DepthStencilDescriptor* descriptor)
    : device(device), descriptor(AdoptCopy(descriptor)) {
  SetLabelFrom(this, descriptor->label());
}

RenderPipelineStateImpl::RenderPipelineStateImpl(MTL::Device* device, const MTL::RenderPipelineDescriptor* d)
    : device(device), descriptor(AdoptCopy(d)) {
  SetLabelFrom(this, d->label());
  // A host draw of the fragment function wins over one of the vertex function, and a guest
  // pipeline is made only when neither has one. The functions come from the state's own copy of
  // the descriptor.
  draw = HostOf<DrawFunction>(descriptor->fragmentFunction());
  if (!draw) draw = HostOf<DrawFunction>(descriptor->vertexFunction());
  if (!draw) guest = MakeGuestPipeline(descriptor.get());
}

// Records what the function offers without choosing: compute is null when it has no host kernel,
// and spirv is taken over whether or not there is one.
ComputePipelineStateImpl::ComputePipelineStateImpl(MTL::Device* device, const MTL::Function* function)
    : device(device),
      function(function),
      compute(HostOf<ComputeFunction>(function)),
      spirv(function ? FunctionImpl::Of(function)->spirv : nullptr) {}

}  // namespace orvix::metal::detail

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::detail::ComputePipelineStateImpl;
using orvix::metal::detail::DepthStencilStateImpl;
using orvix::metal::detail::kPipelineErrorDomain;
using orvix::metal::detail::kPipelineErrorInvalid;
using orvix::metal::detail::Refused;
using orvix::metal::detail::RenderPipelineStateImpl;
using orvix::metal::detail::Report;
using orvix::metal::detail::SamplerStateImpl;

Device* SamplerState::device() const { return SamplerStateImpl::Of(this)->device.get(); }
Device* DepthStencilState::device() const { return DepthStencilStateImpl::Of(this)->device.get(); }
Device* RenderPipelineState::device() const { return RenderPipelineStateImpl::Of(this)->device.get(); }
Device* ComputePipelineState::device() const { return ComputePipelineStateImpl::Of(this)->device.get(); }

// The descriptor is checked before Refused is asked, so a call without one does not reach the
// allocation check. The new object's first reference belongs to the caller.
SamplerState* Device::newSamplerState(const SamplerDescriptor* descriptor) {
  if (!descriptor) {
    Report("newSamplerState: no descriptor");
    return nullptr;
  }
  if (Refused(Allocation::kSamplerState)) return nullptr;
  return new SamplerStateImpl(this, descriptor);
}

DepthStencilState* Device::newDepthStencilState(const DepthStencilDescriptor* descriptor) {
  if (!descriptor) {
    Report("newDepthStencilState: no descriptor");
    return nullptr;
  }
  if (Refused(Allocation::kDepthStencilState)) return nullptr;
  return new DepthStencilStateImpl(this, descriptor);
}

RenderPipelineState* Device::newRenderPipelineState(const RenderPipelineDescriptor* descriptor, NS::Error** error) {
  // Cleared at once, so that after a success the caller does not find an old error there.
  if (error) *error = nullptr;
  std::string problem = orvix::metal::detail::RenderPipelineProblem(descriptor);
  // Asked only once the descriptor has passed, so a bad descriptor is reported as such and not as
  // a lack of memory.
  if (problem.empty() && Refused(Allocation::kRenderPipelineState)) problem = "out of pipeline memory";
  if (!problem.empty()) {
    if (error) *error = NS::Error::error(kPipelineErrorDomain, kPipelineErrorInvalid, problem.c_str());
    return nullptr;
  }
  return new RenderPipelineStateImpl(this, descriptor);
}

ComputePipelineState* Device::newComputePipelineState(const Function* function, NS::Error** error) {
  if (error) *error = nullptr;
  std::string problem;
  // The order matters: the null test guards the calls on the function, and Refused is asked last,
  // for kernels only.
  if (!function) {
    problem = "no function";
  } else if (function->functionType() != FunctionTypeKernel) {
    problem = std::string("'") + function->name()->utf8String() + "' is not a kernel";
  } else if (Refused(Allocation::kComputePipelineState)) {
    problem = "out of pipeline memory";
  }
  if (!problem.empty()) {
    if (error) *error = NS::Error::error(kPipelineErrorDomain, kPipelineErrorInvalid, problem.c_str());
    return nullptr;
  }
  return new ComputePipelineStateImpl(this, function);
}

}  // namespace MTL

namespace orvix::metal {

// Refers to the copy made when the state was built, not to the caller's descriptor, and is good
// only while the state lives.
const MTL::RenderPipelineDescriptor& DescriptorOf(const MTL::RenderPipelineState* state) {
  return *detail::RenderPipelineStateImpl::Of(state)->descriptor.get();
}
const MTL::SamplerDescriptor& DescriptorOf(const MTL::SamplerState* state) {
  return *detail::SamplerStateImpl::Of(state)->descriptor.get();
}
const MTL::DepthStencilDescriptor& DescriptorOf(const MTL::DepthStencilState* state) {
  return *detail::DepthStencilStateImpl::Of(state)->descriptor.get();
}
// Borrowed from the state: no reference is added for the caller here.
const MTL::Function* FunctionOf(const MTL::ComputePipelineState* state) {
  return detail::ComputePipelineStateImpl::Of(state)->function.get();
}

}  // namespace orvix::metal
