// Libraries, their functions and argument encoders, and the registry of host implementations.
#include <cstring>

#include "orvix/metal/inspect.h"
#include "src/objects.h"

namespace orvix::metal {
namespace {

// Builds libraries, functions and argument encoders, and keeps a process-wide list of host
// implementations that functions run. Both ways to make a library go through NewLibrary, which
// checks the language version, parses the source and turns a failure into an NS::Error.
// newFunction looks a name up in the parsed source and makes a FunctionImpl, whose constructor
// picks a host implementation from the registry; a registration must therefore exist before the
// function is made. Library and functions share the parsed source by shared_ptr. An argument
// encoder needs setArgumentBuffer first, after which its setters write through Slot.
constexpr const char* kLibraryErrorDomain = "MTLLibraryErrorDomain";
constexpr NS::Integer kLibraryErrorCompileFailure = 3;

struct Registration {
  uint64_t id;
  HostFunction function;
};

// The mutex guards both next_id and entries. Ids start at 1 and are not reused, so an id names one
// registration even after others are erased.
struct Registry {
  std::mutex mutex;
  uint64_t next_id = 1;
  std::vector<Registration> entries;
};

Registry& HostRegistry() {
  // The registry is never deleted, so a registration with static lifetime can still lock it and
  // erase itself while the process exits.
  static Registry* registry = new Registry();  // registrations at static initialisation use it
  return *registry;
}

// The enum can carry any integer a caller casts to it, so the value is compared with the known
// versions. A new version must be added here, or NewLibrary refuses it.
bool IsLanguageVersion(MTL::LanguageVersion version) {
  switch (version) {
    case MTL::LanguageVersion1_0:
    case MTL::LanguageVersion1_1:
    case MTL::LanguageVersion1_2:
    case MTL::LanguageVersion2_0:
    case MTL::LanguageVersion2_1:
    case MTL::LanguageVersion2_2:
    case MTL::LanguageVersion2_3:
    case MTL::LanguageVersion2_4:
    case MTL::LanguageVersion3_0:
    case MTL::LanguageVersion3_1:
    case MTL::LanguageVersion3_2:
      return true;
  }
  return false;
}

// A kernel needs the compute alternative of the variant; vertex and fragment functions both need
// the draw alternative. A registration of the right name but the wrong kind is passed over.
bool Fits(const HostFunction& f, MTL::FunctionType type) {
  return type == MTL::FunctionTypeKernel ? std::holds_alternative<ComputeFunction>(f.run)
                                         : std::holds_alternative<DrawFunction>(f.run);
}

}  // namespace

HostFunctionRegistration::HostFunctionRegistration(HostFunction function) {
  Registry& registry = HostRegistry();
  std::lock_guard lock(registry.mutex);
  id_ = registry.next_id++;
  registry.entries.push_back(Registration{id_, std::move(function)});
}

HostFunctionRegistration::~HostFunctionRegistration() {
  Registry& registry = HostRegistry();
  std::lock_guard lock(registry.mutex);
  // Erasing by id finds the entry wherever earlier removals have moved it. The others keep their
  // order, on which FindHostFunction relies when several match.
  std::erase_if(registry.entries, [this](const Registration& r) { return r.id == id_; });
}

namespace detail {

// The first registration whose marker occurs in the source wins, even over an unmarked one
// registered earlier; the first unmarked match is the fallback. With an unmarked "blur" registered
// first and a "blur" marked "v2" second, a source containing "v2" gets the second and any other
// source the first.
std::optional<HostImplementation> FindHostFunction(const std::string& entry, MTL::FunctionType type,
                                                   const std::string& source) {
  Registry& registry = HostRegistry();
  std::lock_guard lock(registry.mutex);
  // This points into the registry's vector, so it is valid only while the lock is held. The result
  // is returned by value for the same reason.
  const HostFunction* unmarked = nullptr;
  for (const Registration& r : registry.entries) {
    const HostFunction& f = r.function;
    if (f.entry != entry || !Fits(f, type)) continue;
    if (f.source_marker.empty()) {
      if (!unmarked) unmarked = &f;
    } else if (source.find(f.source_marker) != std::string::npos) {
      return f.run;
    }
  }
  if (unmarked) return unmarked->run;
  return std::nullopt;
}

LibraryImpl::LibraryImpl(MTL::Device* device, std::shared_ptr<const MslSource> source,
                         const LibraryCompileOptions& options, std::shared_ptr<const SpirvSource> spirv)
    : device(device), source(std::move(source)), options(options), spirv(std::move(spirv)) {}

// The source parameter is moved from, so type, name and host read this->source instead. Members
// are initialised in the order the class declares them: source must stay declared before those
// three, and type before host.
FunctionImpl::FunctionImpl(MTL::Device* device, std::shared_ptr<const MslSource> source, size_t entry_index,
                           std::shared_ptr<const SpirvSource> spirv)
    : device(device),
      source(std::move(source)),
      spirv(std::move(spirv)),
      entry_index(entry_index),
      type(MslEntryType(*this->source, entry_index)),
      name(NS::String::alloc()->init(MslEntryName(*this->source, entry_index).c_str(), NS::UTF8StringEncoding)),
      host(FindHostFunction(MslEntryName(*this->source, entry_index), type, MslText(*this->source))) {}

// Balances the alloc()->init() in the constructor.
FunctionImpl::~FunctionImpl() { name->release(); }

// Gives the address of an entry, or reports under the caller's name and returns null, in which
// case the setters write nothing.
std::byte* ArgumentEncoderImpl::Slot(NS::UInteger index, const char* what) {
  if (!buffer) {
    Report("ArgumentEncoder::%s: no argument buffer is set", what);
    return nullptr;
  }
  if (index >= entries) {
    Report("ArgumentEncoder::%s: index %lu is past the %zu entries", what, static_cast<unsigned long>(index), entries);
    return nullptr;
  }
  BufferImpl* target = BufferImpl::Of(buffer.get());
  // The first test keeps the subtraction from wrapping, and dividing instead of multiplying the
  // index avoids overflow. If entries took 8 bytes, a 64-byte buffer at offset 16 would have room
  // for (64 - 16) / 8 = 6, so index 5 passes and 6 is refused.
  if (offset >= target->size() || index >= (target->size() - offset) / kArgumentEntryBytes) {
    Report("ArgumentEncoder::%s: entry %lu lies past the end of the buffer", what, static_cast<unsigned long>(index));
    return nullptr;
  }
  return target->storage() + offset + index * kArgumentEntryBytes;
}

}  // namespace detail
}  // namespace orvix::metal

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::Ref;
using orvix::metal::detail::ArgumentEncoderImpl;
using orvix::metal::detail::FunctionImpl;
using orvix::metal::detail::kArgumentEntryBytes;
using orvix::metal::detail::LibraryImpl;
using orvix::metal::detail::Refused;
using orvix::metal::detail::Report;

CompileOptions* CompileOptions::alloc() { return new CompileOptions(); }

namespace {
Library* NewLibrary(Device* device, const NS::String* source, const CompileOptions* options,
                    std::shared_ptr<const orvix::metal::SpirvSource> spirv, NS::Error** error) {
  // Cleared first, so a caller that reuses the pointer sees no stale error after a success.
  if (error) *error = nullptr;
  orvix::metal::LibraryCompileOptions compiled_with;
  if (options) {
    compiled_with.fast_math_enabled = options->fastMathEnabled();
    compiled_with.language_version = options->languageVersion();
    compiled_with.preserve_invariance = options->preserveInvariance();
  }
  std::string message;
  std::shared_ptr<const orvix::metal::detail::MslSource> parsed;
  if (!orvix::metal::IsLanguageVersion(compiled_with.language_version)) {
    message = "invalid language version " + std::to_string(compiled_with.language_version);
  } else {
    // A null source is parsed as empty text, which gives a library without entry points.
    parsed = orvix::metal::detail::ParseMsl(source ? source->utf8String() : "", &message);
  }
  // Asked only after a successful parse, so a source error keeps its own message. Here parsed is
  // not null, which is why the next test looks at the message too.
  if (parsed && Refused(Allocation::kLibrary)) message = "out of compiler memory";
  if (!parsed || !message.empty()) {
    if (error) {
      *error = NS::Error::error(orvix::metal::kLibraryErrorDomain, orvix::metal::kLibraryErrorCompileFailure,
                                message.c_str());
    }
    return nullptr;
  }
  return new LibraryImpl(device, std::move(parsed), compiled_with, std::move(spirv));
}
}  // namespace

Library* Device::newLibrary(const NS::String* source, const CompileOptions* options, NS::Error** error) {
  return NewLibrary(this, source, options, nullptr, error);
}

Device* Library::device() const { return LibraryImpl::Of(this)->device.get(); }

// A null or unknown name gives null without a report. The function takes its own share of the
// source, so that outlives the library if need be.
Function* Library::newFunction(const NS::String* name) {
  if (!name) return nullptr;
  LibraryImpl* library = LibraryImpl::Of(this);
  std::optional<size_t> entry = orvix::metal::detail::FindMslEntry(*library->source, name->utf8String());
  if (!entry) return nullptr;
  // The SPIR-V is of one stage: only the entry point of that stage runs it.
  std::shared_ptr<const orvix::metal::SpirvSource> spirv;
  if (library->spirv && orvix::metal::detail::MslEntryType(*library->source, *entry) == library->spirv->stage) {
    spirv = library->spirv;
  }
  return new FunctionImpl(library->device.get(), library->source, *entry, std::move(spirv));
}

NS::Array* Library::functionNames() const {
  const auto& source = *LibraryImpl::Of(this)->source;
  std::vector<NS::String*> names;
  for (size_t i = 0; i < orvix::metal::detail::MslEntryCount(source); ++i) {
    names.push_back(NS::String::string(orvix::metal::detail::MslEntryName(source, i).c_str(), NS::UTF8StringEncoding));
  }
  return NS::Array::array(reinterpret_cast<const NS::Object* const*>(names.data()), names.size());
}

Device* Function::device() const { return FunctionImpl::Of(this)->device.get(); }
NS::String* Function::name() const { return FunctionImpl::Of(this)->name; }
FunctionType Function::functionType() const { return FunctionImpl::Of(this)->type; }

ArgumentEncoder* Function::newArgumentEncoder(NS::UInteger bufferIndex) {
  FunctionImpl* function = FunctionImpl::Of(this);
  // The count is the highest id plus the size of its member. A texture at id(0) and an
  // array<sampler, 4> at id(2) give max(0 + 1, 2 + 4) = 6. A struct without ids gives 0: the
  // encoder is made, but Slot refuses every index.
  std::optional<size_t> entries =
      orvix::metal::detail::ArgumentBufferEntries(*function->source, function->entry_index, bufferIndex);
  if (!entries) {
    Report("newArgumentEncoder: '%s' takes no argument struct at buffer %lu", function->name->utf8String(),
           static_cast<unsigned long>(bufferIndex));
    return nullptr;
  }
  return new ArgumentEncoderImpl(function->device.get(), *entries);
}

Device* ArgumentEncoder::device() const { return ArgumentEncoderImpl::Of(this)->device.get(); }
NS::UInteger ArgumentEncoder::encodedLength() const {
  return ArgumentEncoderImpl::Of(this)->entries * kArgumentEntryBytes;
}
NS::UInteger ArgumentEncoder::alignment() const { return kArgumentEntryBytes; }

void ArgumentEncoder::setArgumentBuffer(const Buffer* buffer, NS::UInteger offset) {
  ArgumentEncoderImpl* encoder = ArgumentEncoderImpl::Of(this);
  // A misaligned offset leaves the earlier buffer and offset in place. Whether the entries fit the
  // buffer is tested by Slot at each write.
  if (offset % kArgumentEntryBytes != 0) {
    Report("ArgumentEncoder::setArgumentBuffer: offset %lu is not %zu-byte aligned", static_cast<unsigned long>(offset),
           kArgumentEntryBytes);
    return;
  }
  encoder->buffer = Ref<Buffer>(buffer);
  encoder->offset = offset;
}

namespace {
// An entry holds the object's address: host implementations read the object back from it.
void StoreReference(std::byte* slot, const void* object) {
  const uint64_t value = reinterpret_cast<uintptr_t>(object);
  // The entry is a plain address and holds no reference, so the object must stay alive for as long
  // as the entry is read.
  std::memcpy(slot, &value, sizeof(value));
}
}  // namespace

void ArgumentEncoder::setTexture(const Texture* texture, NS::UInteger index) {
  if (std::byte* slot = ArgumentEncoderImpl::Of(this)->Slot(index, "setTexture")) StoreReference(slot, texture);
}

void ArgumentEncoder::setSamplerState(const SamplerState* sampler, NS::UInteger index) {
  if (std::byte* slot = ArgumentEncoderImpl::Of(this)->Slot(index, "setSamplerState")) StoreReference(slot, sampler);
}

// Unlike textures and samplers, a buffer is stored as the address of its contents plus the offset,
// not as the address of the object. A null buffer stores 0 whatever the offset.
void ArgumentEncoder::setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index) {
  if (std::byte* slot = ArgumentEncoderImpl::Of(this)->Slot(index, "setBuffer")) {
    const uint64_t address =
        buffer ? reinterpret_cast<uintptr_t>(orvix::metal::detail::BufferImpl::Of(buffer)->storage()) + offset : 0;
    std::memcpy(slot, &address, sizeof(address));
  }
}

}  // namespace MTL

namespace orvix::metal {

const LibraryCompileOptions& CompileOptionsOf(const MTL::Library* library) {
  return detail::LibraryImpl::Of(library)->options;
}
const std::string& SourceOf(const MTL::Library* library) {
  return detail::MslText(*detail::LibraryImpl::Of(library)->source);
}
const std::string& SourceOf(const MTL::Function* function) {
  return detail::MslText(*detail::FunctionImpl::Of(function)->source);
}
// Takes the same path as newLibrary, with the same checks and errors. The SPIR-V is moved into
// shared ownership so that functions can hold it too.
MTL::Library* NewLibraryWithSpirv(MTL::Device* device, const NS::String* source, const MTL::CompileOptions* options,
                                  SpirvSource spirv, NS::Error** error) {
  return MTL::NewLibrary(device, source, options, std::make_shared<const SpirvSource>(std::move(spirv)), error);
}
const SpirvSource* SpirvOf(const MTL::Library* library) { return detail::LibraryImpl::Of(library)->spirv.get(); }
// Null also when the library has SPIR-V but of another stage than this function.
const SpirvSource* SpirvOf(const MTL::Function* function) { return detail::FunctionImpl::Of(function)->spirv.get(); }

bool HasHostImplementation(const MTL::Function* function) {
  return detail::FunctionImpl::Of(function)->host.has_value();
}

}  // namespace orvix::metal
