/*
 * Compiles MSL text into a Metal library and finds the shader's entry function in it, along with
 * an argument encoder where one is needed. BuildMslTranslationLibrary describes a finished
 * conversion as a request, BuildMslLibrary patches and compiles the text, and EntryResolver tries
 * names from the likeliest to the loosest guess. The new Metal objects collect in
 * MslLibraryObjects and move to the translation on success; a failed build leaves the translation
 * without any. Dumps, reflection and timings are diagnostics, and their failures do not fail a
 * build.
 */
#include "orvix/graphics/metal/msl_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <spirv_cross/spirv_msl.hpp>

#include "orvix/base/file_io.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/graphics/metal/msl_entry_points.h"
#include "orvix/graphics/metal/msl_patches.h"
#include "orvix/graphics/pipeline/shader/shader_flags.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace {

using Clock = std::chrono::steady_clock;
using ui::metal::AutoreleaseScope;

// Past either, a conversion's timings are a warning.
constexpr double kSlowConversionMilliseconds = 100.0;
constexpr size_t kLargeSpirvBytes = 0xFFFF;

// Doubles as a search word: ResolveEntryFunction looks for it inside function names. Any type but
// pixel counts as vertex.
const char* StageWord(xenos::ShaderType type) { return type == xenos::ShaderType::kPixel ? "fragment" : "vertex"; }
const char* ShortStageWord(xenos::ShaderType type) { return type == xenos::ShaderType::kPixel ? "ps" : "vs"; }

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Empty for a null error or one without a description, which BuildMslLibrary takes as no
// diagnostics. The text is copied, so it outlives the autoreleased string.
std::string ErrorDescription(const NS::Error* error) {
  if (!error || !error->localizedDescription()) return {};
  return error->localizedDescription()->utf8String();
}

// The absolute form of dump_shaders joined with the parts; empty when the setting is.
std::filesystem::path DumpFolder(std::initializer_list<const char*> parts) {
  const std::string& setting = cvars::dump_shaders.get();
  if (setting.empty()) return {};
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(setting, error);
  // Without a resolvable absolute form the setting is used as written.
  if (error) folder = setting;
  for (const char* part : parts) folder /= part;
  return folder;
}

// Best effort: a folder or file that can't be written is passed over without a log line. A pixel
// shader with hash 0x1A2B and modification 3 goes to
// ps_0000000000001A2B_mod0000000000000003.metal.
void DumpMslSource(const std::string& msl, const MslLibraryRequest& request) {
  const std::filesystem::path folder = DumpFolder({"msl_shaders"});
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return;
  const std::filesystem::path path = folder / fmt::format("{}_{:016X}_mod{:016X}.metal", ShortStageWord(request.type),
                                                          request.ucode_data_hash, request.modification);
  std::string write_error;
  if (ReplaceFile(path, msl, &write_error)) ORVIX_LOG_DEBUG(log::core(), "MslShader: Dumped MSL to {}", path.string());
}

// A folder under the shared temporary folder takes files only when it is this user's own real folder
// that nobody else can write into: another user could have made it first to catch the dump.
bool IsPrivateFolder(const std::filesystem::path& folder, std::string* reason) {
  // lstat looks at the path itself, so a symbolic link fails the folder test below even when it
  // points to a folder.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    *reason = std::generic_category().message(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *reason = "not a folder";
    return false;
  }
  // Mode 0755 passes, 0775 fails for its group write bit. Read permission is not looked at.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *reason = "owned or writable by another user";
    return false;
  }
  return true;
}

// Tries names on the library until one gives a function; each name once.
class EntryResolver {
 public:
  // Both are borrowed and must outlive the resolver; a successful Try writes into objects.
  EntryResolver(MTL::Library* library, MslLibraryObjects& objects) : library_(library), objects_(objects) {}

  // A name seen before gives false without asking the library, even if it succeeded then, so
  // callers must stop at the first true. This also lets a grown list be passed again at the cost
  // of its new names alone.
  bool Try(const std::string& name) {
    if (name.empty() || !tried_set_.insert(name).second) return false;
    tried_.push_back(name);
    MTL::Function* function = library_->newFunction(NS::String::string(name.c_str(), NS::UTF8StringEncoding));
    if (!function) return false;
    // newFunction returns an owned reference, which objects.Release() later drops. Nothing is
    // released here first, so a second success would leak the earlier function.
    objects_.function = function;
    objects_.function_name = name;
    return true;
  }

  bool TryAll(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (Try(name)) return true;
    }
    return false;
  }

  MTL::Library* library() const { return library_; }
  const std::vector<std::string>& tried() const { return tried_; }

 private:
  MTL::Library* library_;
  MslLibraryObjects& objects_;
  std::vector<std::string> tried_;
  std::unordered_set<std::string> tried_set_;
};

std::vector<std::string> LibraryFunctionNames(const MTL::Library* library) {
  std::vector<std::string> names;
  NS::Array* array = library->functionNames();
  // A null array ends the loop at once and gives an empty list.
  for (NS::UInteger i = 0; array && i < array->count(); ++i) {
    if (const NS::String* name = array->object<NS::String>(i)) names.emplace_back(name->utf8String());
  }
  return names;
}

// The fallbacks after the candidates: names the text declares for the stage, the library's only
// function, then any function whose name holds "main" or the stage's word.
bool ResolveEntryFunction(EntryResolver& resolver, std::vector<std::string>& candidates, const std::string& msl,
                          const MslLibraryRequest& request, std::vector<std::string>* available) {
  if (resolver.TryAll(candidates)) return true;
  // The names are appended to the caller's list, so the failure log shows them as candidates too.
  // The second TryAll walks the whole list, but the resolver skips what it has already tried.
  AddEntryPointCandidatesFromMslSource(msl, request.type, &candidates);
  const bool from_source = resolver.TryAll(candidates);
  ORVIX_LOG_WARN(log::core(), "MslShader: source entry fallback shader={:016X} resolved={}", request.ucode_data_hash,
                 from_source);
  if (from_source) return true;
  *available = LibraryFunctionNames(resolver.library());
  // A sole function is taken whatever its name, unless that name was tried above.
  if (available->size() == 1 && resolver.Try(available->front())) return true;
  // All names are searched for "main" before any is searched for the stage's word. The match is a
  // case-sensitive substring: "domain0" matches "main", while "shadeMain" does not.
  for (const char* part : {"main", StageWord(request.type)}) {
    for (const std::string& name : *available) {
      if (name.find(part) != std::string::npos && resolver.Try(name)) return true;
    }
  }
  return false;
}

// The system constants' members as SPIRV-Cross reflects them (set 1, binding 0), when debug lines
// are written.
void LogSystemConstantsReflection(spirv_cross::CompilerMSL& compiler, uint64_t ucode_data_hash) {
  // The reflection serves the debug lines alone, so its cost is skipped when they are off.
  if (!detail::LoggerFor(log::core(), spdlog::level::debug)) return;
  // SPIRV-Cross reports errors by throwing; caught here, they cost the listing and not the build.
  try {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    for (const spirv_cross::Resource& buffer : resources.uniform_buffers) {
      if (compiler.get_decoration(buffer.id, spv::DecorationDescriptorSet) != 1 ||
          compiler.get_decoration(buffer.id, spv::DecorationBinding) != 0) {
        continue;
      }
      const spirv_cross::SPIRType& type = compiler.get_type(buffer.base_type_id);
      ORVIX_LOG_DEBUG(log::core(), "MslShader: SystemConstants reflection shader={:016X} members={}", ucode_data_hash,
                      type.member_types.size());
      for (uint32_t i = 0; i < type.member_types.size(); ++i) {
        ORVIX_LOG_DEBUG(log::core(), "  [{}] '{}' offset={}", i, compiler.get_member_name(buffer.base_type_id, i),
                        compiler.type_struct_member_offset(type, i));
      }
      // The first buffer with this set and binding is the one listed.
      return;
    }
  } catch (const std::exception& e) {
    ORVIX_LOG_WARN(log::core(), "MslShader: SystemConstants reflection failed: {}", e.what());
  }
}

// The total runs from the start of the conversion to this call, so it exceeds the sum of the three
// parts: stripping, dumping and making the encoder show up in it alone. A total of exactly 100 ms
// gets the info line, whereas SPIR-V has to be larger than 65535 bytes.
void LogTimings(const MslLibraryRequest& request, size_t msl_bytes, Clock::time_point spirv_cross_end,
                Clock::duration library_time, Clock::duration resolve_time) {
  const double total = Milliseconds(Clock::now() - request.total_start);
  const double spirv_cross = Milliseconds(spirv_cross_end - request.spirv_cross_start);
  if (total >= kSlowConversionMilliseconds || request.spirv_bytes > kLargeSpirvBytes) {
    ORVIX_LOG_INFO(log::core(),
                   "MslShader: Compile timings shader={:016X} stage={} spirv={}B msl={}B total={:.2f}ms "
                   "(spirv-cross={:.2f}ms, metal-library={:.2f}ms, entry-resolve={:.2f}ms)",
                   request.ucode_data_hash, StageWord(request.type), request.spirv_bytes, msl_bytes, total, spirv_cross,
                   Milliseconds(library_time), Milliseconds(resolve_time));
  } else {
    ORVIX_LOG_DEBUG(log::core(),
                    "MslShader: Compile timings shader={:016X} stage={} total={:.2f}ms (spirv-cross={:.2f}ms, "
                    "metal-library={:.2f}ms, entry-resolve={:.2f}ms)",
                    request.ucode_data_hash, StageWord(request.type), total, spirv_cross, Milliseconds(library_time),
                    Milliseconds(resolve_time));
  }
}

}  // namespace

// The version fills the low 32 bits, fast math is bit 32 and invariance bit 33. A version value of
// 0x30000 with both flags set packs to 0x300030000. The cast through uint32_t keeps the version
// out of the flag bits.
uint64_t MslCompileOptions::Packed() const {
  return uint64_t(uint32_t(language_version)) | uint64_t(fast_math_enabled) << 32 | uint64_t(preserve_invariance) << 33;
}

// function_name and compile_options are left as they are, so a caller can still report them after
// a failed build. The call can be repeated, as the pointers are cleared.
void MslLibraryObjects::Release() {
  ReleaseAndClear(argument_encoder);
  ReleaseAndClear(function);
  ReleaseAndClear(library);
  argument_buffer_alignment = 0;
  argument_buffer_encoded_length = 0;
}

// The order is the order of trying, and the first name the library knows wins. For the entry
// "main" that SPIRV-Cross renames "main0", the list is main, main0, vertexMain, fragmentMain. It
// is never empty, even without a SPIR-V entry name, because the fixed names are added last;
// BuildMslLibrary relies on that when it takes the front.
std::vector<std::string> EntryPointCandidates(const MslLibraryRequest& request) {
  std::vector<std::string> candidates;
  const auto add = [&](const std::string& name) {
    if (name.empty()) return;
    for (const std::string& c : candidates) {
      if (c == name) return;
    }
    candidates.push_back(name);
  };
  add(request.spirv_entry);
  if (request.cleansed_entry_name) {
    // A failed lookup costs this one name; the rest of the list is still built.
    try {
      add(request.cleansed_entry_name(request.spirv_entry));
    } catch (const std::exception& e) {
      ORVIX_LOG_WARN(log::core(), "MslShader: SPIRV-Cross entry point lookup failed for '{}' (stage={}): {}",
                     request.spirv_entry, request.spirv_stage, e.what());
    }
    // For an entry called "main" the same question was asked just above.
    if (request.spirv_entry != "main") {
      try {
        add(request.cleansed_entry_name("main"));
      } catch (const std::exception&) {
        // Only a guess at what SPIRV-Cross would have named it.
      }
    }
  }
  for (const char* name : {"main0", "main", "vertexMain", "fragmentMain"}) add(name);
  return candidates;
}

// Unlike DumpMslSource this writes even when dump_shaders is empty, into a folder under the
// temporary one, and it logs both success and failure. The check for a private folder applies to
// that fallback alone; a configured folder is used as it is.
void DumpMslResolveFailureSource(const std::string& msl, uint64_t ucode_data_hash, uint64_t modification,
                                 xenos::ShaderType type) {
  if (msl.empty()) return;
  std::filesystem::path folder = DumpFolder({"msl_shaders", "failures"});
  const bool shared_temporary = folder.empty();
  std::error_code error;
  std::string reason;
  bool usable = true;
  if (shared_temporary) {
    folder = std::filesystem::temp_directory_path(error) / "vantri_msl_failures";
    // On error the returned path is empty and the folder would be relative to the working
    // directory, so it is built again from /tmp.
    if (error) folder = std::filesystem::path("/tmp") / "vantri_msl_failures";
    // Made for this user alone; one that is already there must be that too.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = std::generic_category().message(errno);
      usable = false;
    } else {
      // Reached for a folder just made as well as for one that existed, so both pass the same
      // test.
      usable = IsPrivateFolder(folder, &reason);
    }
  } else {
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
      reason = error.message();
      usable = false;
    }
  }
  if (!usable) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Failed to create unresolved-entry dump directory {}: {}", folder.string(),
                   reason);
    return;
  }
  const std::filesystem::path path = folder / fmt::format("{}_{:016X}_mod{:016X}_entry_resolve_fail.metal",
                                                          ShortStageWord(type), ucode_data_hash, modification);
  std::string write_error;
  if (ReplaceFile(path, msl, &write_error)) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Dumped unresolved-entry MSL source to {}", path.string());
  } else {
    ORVIX_LOG_WARN(log::core(), "MslShader: Failed to open unresolved-entry dump file {}", path.string());
  }
}

// msl_source is edited in place, so the caller keeps the text that was really compiled. On false,
// objects holds no Metal objects, though function_name and compile_options may be filled in.
bool BuildMslLibrary(MTL::Device* device, const MslLibraryRequest& request, std::string& msl_source,
                     MslLibraryObjects& objects) {
  // Frees what an earlier build left, as the pointers are overwritten below without a release.
  objects.Release();
  objects.function_name.clear();
  objects.compile_options = MslCompileOptions{};
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: No Metal device provided");
    return false;
  }
  if (!ApplyInterlockProbePatches(request.ucode_data_hash, msl_source)) return false;
  // Taken after the patches, so their time counts as SPIRV-Cross time in the log.
  const Clock::time_point spirv_cross_end = Clock::now();
  if (msl_source.empty()) {
    ORVIX_LOG_ERROR(log::core(), "MslShader: SPIRV-Cross compilation produced empty output");
    return false;
  }
  // Comes before the dump and the compile so that both see the same text.
  if (cvars::metal_spirvcross_strip_nocontract_optnone.get()) {
    if (const size_t stripped = StripNoContractionOptnoneWrappers(msl_source)) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MslShader: Stripped {} NoContraction optnone wrapper signature(s) for shader {:016X}", stripped,
                      request.ucode_data_hash);
    }
  }
  std::vector<std::string> candidates = EntryPointCandidates(request);
  // Provisional: a successful Try replaces it, and after a failure it still names the likeliest
  // entry.
  objects.function_name = candidates.front();
  ORVIX_LOG_DEBUG(log::core(), "MslShader: Compiled SPIR-V to MSL ({} bytes, entries: {})", msl_source.size(),
                  JoinStringList(candidates));
  DumpMslSource(msl_source, request);
  if (request.log_reflection) request.log_reflection();

  // Takes in the autoreleased strings and errors made below. The library, function and encoder are
  // owned references and outlive the scope.
  AutoreleaseScope autorelease;
  // The options are recorded first and then read back for the compiler, so what the caller is told
  // is what was used.
  objects.compile_options = MslCompileOptions{
      .language_version = request.language_version,
      .fast_math_enabled = true,
      .preserve_invariance = request.preserve_invariance,
  };
  MTL::CompileOptions* options = MTL::CompileOptions::alloc()->init();
  options->setFastMathEnabled(objects.compile_options.fast_math_enabled);
  options->setLanguageVersion(objects.compile_options.language_version);
  options->setPreserveInvariance(objects.compile_options.preserve_invariance);
  NS::Error* error = nullptr;
  const Clock::time_point library_start = Clock::now();
  const NS::String* text = NS::String::string(msl_source.c_str(), NS::UTF8StringEncoding);
  objects.library = request.spirv ? orvix::metal::NewLibraryWithSpirv(device, text, options, *request.spirv, &error)
                                  : device->newLibrary(text, options, &error);
  const Clock::duration library_time = Clock::now() - library_start;
  // Made with alloc and init, so the autorelease scope does not cover it.
  options->release();
  const std::string diagnostics = ErrorDescription(error);
  // Metal can also report warnings through the error of a compile that succeeded, so the null
  // library below decides failure, not this text.
  if (!diagnostics.empty()) ORVIX_LOG_WARN(log::core(), "MslShader: Metal compile diagnostics: {}", diagnostics);
  if (!objects.library) {
    if (error) {
      ORVIX_LOG_ERROR(log::core(), "MslShader: Metal library compilation failed: {}", diagnostics);
    } else {
      ORVIX_LOG_ERROR(log::core(), "MslShader: Metal library compilation failed (unknown error)");
    }
    return false;
  }

  const Clock::time_point resolve_start = Clock::now();
  EntryResolver resolver(objects.library, objects);
  std::vector<std::string> available;
  if (!ResolveEntryFunction(resolver, candidates, msl_source, request, &available)) {
    DumpMslResolveFailureSource(msl_source, request.ucode_data_hash, request.modification, request.type);
    ORVIX_LOG_ERROR(log::core(),
                    "MslShader: Could not resolve function in compiled library (shader={:016X}, stage={}, "
                    "spirv_entry='{}', candidates=[{}], attempted=[{}], available=[{}], spirv_entries=[{}])",
                    request.ucode_data_hash, StageWord(request.type), request.spirv_entry, JoinStringList(candidates),
                    JoinStringList(resolver.tried()), JoinStringList(available), JoinStringList(request.spirv_entries));
    // The library itself compiled, so it has to be dropped here as well.
    objects.Release();
    return false;
  }
  const Clock::duration resolve_time = Clock::now() - resolve_start;

  if (request.needs_argument_encoder) {
    // The encoder's layout comes from the function's argument at this buffer index, so the entry
    // function must be resolved first. When no encoder is asked for, alignment and length stay at
    // the zeros set by Release.
    objects.argument_encoder = objects.function->newArgumentEncoder(kMslTextureArgumentBufferIndex);
    if (!objects.argument_encoder) {
      ORVIX_LOG_ERROR(log::core(), "MslShader: Failed to create argument encoder for shader {:016X}",
                      request.ucode_data_hash);
      objects.Release();
      return false;
    }
    objects.argument_buffer_alignment = uint32_t(objects.argument_encoder->alignment());
    objects.argument_buffer_encoded_length = uint32_t(objects.argument_encoder->encodedLength());
  }
  LogTimings(request, msl_source.size(), spirv_cross_end, library_time, resolve_time);
  ORVIX_LOG_DEBUG(log::core(), "MslShader: Successfully created Metal function '{}'", objects.function_name);
  return true;
}

// The translation's old objects go before the build starts, so a failure leaves null pointers and
// zero sizes rather than those of an earlier build. The text in translation.msl_source may have
// been patched either way.
bool BuildMslTranslationLibrary(MTL::Device* device, MslShader::MslTranslation& translation,
                                const MslShader::MslConversion& conversion, MslCompileOptions* compile_options) {
  const Shader& shader = translation.shader();
  MslLibraryRequest request;
  request.ucode_data_hash = shader.ucode_data_hash();
  request.modification = translation.modification();
  request.type = shader.type();
  request.spirv_bytes = conversion.spirv_size;
  request.spirv_entry = conversion.entry_point_name;
  request.spirv_stage = MslStageName(conversion.stage_model);
  request.spirv_entries = conversion.spirv_entry_points;
  // Borrowed by the two callbacks below, which is sound because the request does not outlive this
  // call while conversion does. Without a compiler both callbacks stay unset, and the entry is
  // sought under the plain names.
  spirv_cross::CompilerMSL* compiler = conversion.compiler.get();
  if (compiler) {
    const auto model = spv::ExecutionModel(conversion.stage_model);
    request.cleansed_entry_name = [compiler, model](const std::string& name) {
      return compiler->get_cleansed_entry_point_name(name, model);
    };
    request.log_reflection = [compiler, hash = request.ucode_data_hash] {
      LogSystemConstantsReflection(*compiler, hash);
    };
  }
  request.language_version = MTL::LanguageVersion(conversion.metal_language_version);
  request.preserve_invariance = conversion.preserve_invariance;
  request.needs_argument_encoder = translation.uses_argument_buffers && conversion.has_textures_or_samplers;
  request.total_start = conversion.total_start;
  request.spirv_cross_start = conversion.spirv_cross_start;
  // Left null when there are no words, which makes BuildMslLibrary compile from the text alone.
  if (!conversion.spirv.words.empty()) request.spirv = &conversion.spirv;

  ReleaseAndClear(translation.argument_encoder);
  ReleaseAndClear(translation.function);
  ReleaseAndClear(translation.library);
  translation.argument_buffer_alignment = 0;
  translation.argument_buffer_encoded_length = 0;
  MslLibraryObjects objects;
  const bool built = BuildMslLibrary(device, request, translation.msl_source, objects);
  // Copied before the result is checked, so a failed build still leaves the name it looked for and
  // the options it had set.
  translation.function_name = objects.function_name;
  if (compile_options) *compile_options = objects.compile_options;
  if (!built) return false;
  // Ownership moves: the pointers in objects become null, so each reference has one owner to
  // release it.
  translation.library = std::exchange(objects.library, nullptr);
  translation.function = std::exchange(objects.function, nullptr);
  translation.argument_encoder = std::exchange(objects.argument_encoder, nullptr);
  translation.argument_buffer_alignment = objects.argument_buffer_alignment;
  translation.argument_buffer_encoded_length = objects.argument_buffer_encoded_length;
  return true;
}

}  // namespace orvix::graphics::metal
