/*
 * Compiles shader text through the console's shader library and returns the code object, or 0. The
 * file variants read the source into heap text, have it compiled and free it again. Includes of
 * ShaderCompile are answered from a built-in table, by callbacks the library reaches through a
 * handler object. The strings that guest calls need live in g_shader_texts, which ShaderTextsInit
 * must fill before their first use. Two switches make ShaderCompile dump the source and the
 * listing.
 */
#include "game/render/shader_compile.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/shader_records.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/shader_library.h"
#include "orvix/console/files.h"
#include "orvix/console/streams.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kTextSize = 32;
constexpr uint32_t kIncludeDataSize = 96;
constexpr uint32_t kVertexProfileEnd = 7;  // ShaderCompile: ids below are vertex profiles
constexpr int32_t kCheckedVertexProfileLast = 5;
constexpr uint32_t kFlagVertex = console::kShaderCompileVertex;
constexpr uint32_t kFlagPixel = console::kShaderCompilePixel;
constexpr uint32_t kFlagAlways = 0x10;
constexpr uint32_t kPathBound = 260;

// The order matters: ShaderIncludeLookup takes the first name that begins with the requested one,
// and the index goes into each built-in text.
constexpr std::array<std::string_view, kShaderIncludeCount> kIncludeNames = {
    "common",  "common_vs", "lighting", "fog",   "skinning", "shadow",  "post",     "screen",
    "material", "noise",    "water",    "sky",   "terrain",  "particles", "interface"};
// Indexed by profile id. Ids 0 to 6 are vertex profiles and 7 to 15 pixel profiles, the split
// ShaderCompile tests, so inserting a name means moving the bounds above as well.
constexpr std::array<std::string_view, kShaderProfileCount> kProfileNames = {
    "vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0", "xvs_2_0", "xvs_3_0", "xvs_3_1", "ps_1_1",
    "ps_1_4", "ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0", "xps_2_0", "xps_3_0", "xps_3_1"};

// The image's read-only data of the compiler: texts the routines hand to guest calls.
struct ShaderTexts {
  // Non-zero once ShaderTextsInit has filled every field; later calls then return at once.
  uint8_t written;
  char entry_name[kTextSize];
  char error_marker[8];     // the compiler's 7-character error marker
  char number_format[kTextSize];
  char source_dump_name[kTextSize];
  char listing_dump_name[kTextSize];
  char append_mode[4];
  char write_mode[4];
  char read_mode[4];
  char dump_header[kTextSize];
  char dump_profile[kTextSize];
  char dump_define[kTextSize];
  char dump_text[kTextSize];
  char profile_names[kShaderProfileCount][kTextSize];
  char include_names[kShaderIncludeCount][kTextSize];
  char include_data[kShaderIncludeCount][kIncludeDataSize];
  // The open and close callbacks, as guest function addresses. The library finds them through
  // include_handler, whose one word is the address of this table.
  be<uint32_t> include_handler_table[2];
  be<uint32_t> include_handler;  // the handler object: its class table
};

bridge::PlacedGuestGlobal<ShaderTexts> g_shader_texts{"render.shader_texts"};

// Clears the field first and copies at most N - 1 characters, so the text always ends in a zero:
// 40 characters in a 32-byte field keep 31.
template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Turns a host pointer into a guest address by its distance from the start of g_shader_texts, so
// field must point into that object. It reads the global directly and not through Texts, because
// ShaderTextsInit calls it before written is set and would otherwise recurse without end.
uint32_t Address(const void* field) {
  return g_shader_texts.address() + uint32_t(static_cast<const uint8_t*>(field) -
                                             reinterpret_cast<const uint8_t*>(g_shader_texts.get()));
}

ShaderTexts& Texts() {
  ShaderTextsInit();
  return *g_shader_texts;
}

// Reads a method address from an object's class table: the object's first word is the table, and
// slot 2 lies 8 bytes into it. The object must not be null; the callers here test for that or have
// a success status.
uint32_t Slot(uint32_t object, uint32_t slot) { return GuestRef<be<uint32_t>>(GuestRef<be<uint32_t>>(object) + 4 * slot); }
void Release(uint32_t object) { bridge::GuestInvoke<uint32_t>(Slot(object, console::kShaderBufferSlotRelease), object); }

// Appends to one file, so the sources of successive compiles follow each other. If the file cannot
// be opened, the dump is dropped and the compile goes on.
void DumpSource(uint32_t text, uint32_t profile_id, uint32_t defines) {
  ShaderTexts& t = Texts();
  const uint32_t file = console::GuestFopen(Address(t.source_dump_name), Address(t.append_mode));
  if (file == 0) return;
  console::GuestFprintf(file, Address(t.dump_header));
  console::GuestFprintf(file, Address(t.dump_profile), ShaderProfileName(profile_id));
  // A define is a pair of guest text addresses, 8 bytes apart from the next. The list ends at a
  // null name, or at kShaderDefineBound if none comes; a null list prints no defines.
  for (uint32_t i = 0; defines != 0 && i < console::kShaderDefineBound; ++i) {
    const console::ShaderDefine& d = GuestRef<console::ShaderDefine>(defines + 8 * i);
    if (d.name == 0u) break;
    console::GuestFprintf(file, Address(t.dump_define), uint32_t(d.name), uint32_t(d.value));
  }
  console::GuestFprintf(file, Address(t.dump_text), text);
  console::GuestFclose(file);
}

// Opens its file for writing, not appending, so it holds only the last listing.
void DumpListing(uint32_t compiled) {
  ShaderTexts& t = Texts();
  // The library writes the listing's address through a guest address, so the word must come from
  // the guest heap. It is read only on success, since it is not cleared first.
  const uint32_t out = core::NewLocked(4);
  if (out == 0) return;
  if (console::ShaderLibDisassemble(CompiledCodeData(compiled), 0, 0, out) == console::kShaderLibOk) {
    const uint32_t listing = GuestRef<be<uint32_t>>(out);
    const uint32_t file = console::GuestFopen(Address(t.listing_dump_name), Address(t.write_mode));
    if (file != 0) {
      const uint32_t size = bridge::GuestInvoke<uint32_t>(Slot(listing, console::kShaderBufferSlotSize), listing);
      const uint32_t data = bridge::GuestInvoke<uint32_t>(Slot(listing, console::kShaderBufferSlotData), listing);
      console::GuestFwrite(data, 1, size, file);
      console::GuestFclose(file);
    }
    // The listing is released even when the file could not be opened.
    Release(listing);
  }
  core::HeapFreeLocked(out);
}

}  // namespace

bridge::PlacedGuestGlobal<ShaderIncludeTable> g_shader_include_table{"render.shader_include_table"};
bridge::PlacedGuestGlobal<uint8_t> g_shader_source_dump_switch{"render.shader_source_dump_switch"};
bridge::PlacedGuestGlobal<uint8_t> g_shader_listing_dump_switch{"render.shader_listing_dump_switch"};

// Fills the texts, the include table and the handler, once. Functions that use any of these call
// it, directly or through Texts, so no start-up step is needed.
void ShaderTextsInit() {
  ShaderTexts& t = *g_shader_texts;
  if (t.written) return;
  Put(t.entry_name, "main");
  Put(t.error_marker, "error X");
  Put(t.number_format, "%d");
  Put(t.source_dump_name, "logs\\shader_sources.txt");
  Put(t.listing_dump_name, "logs\\shader_listing.txt");
  Put(t.append_mode, "a");
  Put(t.write_mode, "w");
  Put(t.read_mode, "rb");
  Put(t.dump_header, "// compiled shader\n");
  Put(t.dump_profile, "// profile %s\n");
  Put(t.dump_define, "#define %s %s\n");
  Put(t.dump_text, "%s\n");
  ShaderIncludeTable& table = *g_shader_include_table;
  for (uint32_t i = 0; i < kShaderProfileCount; ++i) Put(t.profile_names[i], kProfileNames[i]);
  for (uint32_t i = 0; i < kShaderIncludeCount; ++i) {
    Put(t.include_names[i], kIncludeNames[i]);
    // Each file defines its own name, so that a text can tell which one it got.
    std::string text = "// " + std::string(kIncludeNames[i]) + "\n#define INCLUDE_" + std::to_string(i) + " " +
                       std::to_string(i + 1) + "\n";
    // The table records the full text length, so a text must stay below the 96 bytes of its field;
    // the longest here has 35. The one for fog, index 3, defines INCLUDE_3 as 4.
    Put(t.include_data[i], text);
    table.entries[i] = {Address(t.include_names[i]), Address(t.include_data[i]), uint32_t(text.size())};
  }
  t.include_handler_table[console::kShaderIncludeSlotOpen] = TARN_GUEST_ADDRESS(ShaderIncludeOpen);
  t.include_handler_table[console::kShaderIncludeSlotClose] = TARN_GUEST_ADDRESS(ShaderIncludeClose);
  t.include_handler = Address(t.include_handler_table);
  t.written = 1;
}

uint32_t ShaderIncludeHandlerAddress() { return Address(&Texts().include_handler); }

// Gives the guest address of the profile's name, or 0 for an id outside the table.
uint32_t ShaderProfileName(uint32_t profile_id) {
  return profile_id < kShaderProfileCount ? Address(Texts().profile_names[profile_id]) : 0;
}

// Finds built-in data by the base name of path: shaders/fog.h is reduced to fog and matches entry
// 3. Returns 0 when found; otherwise the outputs are not written.
uint32_t ShaderIncludeLookup(uint32_t, uint32_t path, uint32_t data_out, uint32_t size_out) {
  ShaderTextsInit();
  const std::optional<std::string> text = console::ReadGuestText(path, kPathBound);
  if (!text) return kShaderIncludeNotFound;
  std::string_view base = *text;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
  // Cuts at the first dot, so fog.inc.h also gives fog; a name without a dot is kept whole.
  base = base.substr(0, base.find('.'));
  // An empty base name would match every entry; a long one none.
  if (base.empty() || base.size() > kShaderBaseNameBound) return kShaderIncludeNotFound;
  const ShaderIncludeTable& table = *g_shader_include_table;
  for (const ShaderIncludeEntry& e : table.entries) {
    const std::optional<std::string> name = console::ReadGuestText(e.name, kShaderBaseNameBound + 1);
    // Only the length of the requested name is compared, so light finds lighting, and common stops
    // at the first entry although common_vs begins the same. A table name shorter than the request
    // does not match.
    if (!name || name->compare(0, base.size(), base) != 0) continue;
    GuestRef<be<uint32_t>>(data_out) = uint32_t(e.data);
    GuestRef<be<uint32_t>>(size_out) = uint32_t(e.size);
    return 0;
  }
  return kShaderIncludeNotFound;
}

// The library's entry into the lookup. It accepts only local includes and checks both output
// addresses first, because ShaderIncludeLookup writes through them without a test.
uint32_t ShaderIncludeOpen(uint32_t handler, uint32_t kind, uint32_t name, uint32_t, uint32_t data_out,
                           uint32_t size_out) {
  if (data_out == 0 || size_out == 0 || kind != console::kShaderIncludeLocal) return kShaderIncludeInvalidCall;
  return ShaderIncludeLookup(handler, name, data_out, size_out);
}
TARN_GUEST_FUNCTION(ShaderIncludeOpen);

// Data from ShaderIncludeOpen lies inside g_shader_texts, not on the heap, and freeing it would
// corrupt the heap. Hence the comparison with each table entry before anything is freed.
uint32_t ShaderIncludeClose(uint32_t, uint32_t data) {
  const ShaderIncludeTable& table = *g_shader_include_table;
  for (const ShaderIncludeEntry& e : table.entries) {
    if (e.data == data) return 0;  // built-in data stays
  }
  if (data != 0) core::HeapFreeLocked(data);
  return 0;
}
TARN_GUEST_FUNCTION(ShaderIncludeClose);

// Maps the first numbered error in the compiler's message to one of the kShaderErrorCode values.
// No marker, no number, no memory or an unlisted number all give kShaderErrorCodeOther.
int32_t ShaderErrorCode(uint32_t message) {
  ShaderTexts& t = Texts();
  const uint32_t at = console::GuestStrstr(message, Address(t.error_marker));
  if (at == 0) return kShaderErrorCodeOther;
  const uint32_t number = core::NewLocked(4);
  if (number == 0) return kShaderErrorCodeOther;
  GuestRef<be<int32_t>>(number) = 0;
  // Skips the 7 characters of the marker: from error X3000 the scan starts at the digits and reads
  // 3000. The marker's length and this 7 must change together.
  const int32_t read = console::GuestSscanf(at + 7, Address(t.number_format), number);
  const int32_t n = GuestRef<be<int32_t>>(number);
  core::HeapFreeLocked(number);
  if (read != 1) return kShaderErrorCodeOther;
  switch (n) {
    case int32_t(console::kShaderErrorSyntax): return kShaderErrorCodeSyntax;
    case int32_t(console::kShaderErrorLimit): return kShaderErrorCodeLimit;
    case int32_t(console::kShaderErrorProgram): return kShaderErrorCodeProgram;
    default: return kShaderErrorCodeOther;
  }
}

// The caller owns the returned code object. error_out is written only when the compile fails and
// the library supplies an error object, so a caller that reads it must set it beforehand.
uint32_t ShaderCompile(uint32_t, uint32_t text, uint32_t profile_id, uint32_t defines, uint32_t error_out) {
  ShaderTexts& t = Texts();
  const uint32_t flags = (profile_id < kVertexProfileEnd ? kFlagVertex : kFlagPixel) | kFlagAlways;
  const uint32_t outs = core::NewLocked(8);
  if (outs == 0) return 0;
  // The first word receives the code and the second the errors. Both start at 0, so that a word
  // the library leaves alone reads as no object.
  GuestRef<be<uint32_t>>(outs) = 0u;
  GuestRef<be<uint32_t>>(outs + 4) = 0u;
  const uint32_t status = console::ShaderLibCompileEntryC(text, defines, ShaderIncludeHandlerAddress(),
                                                          Address(t.entry_name), ShaderProfileName(profile_id), flags,
                                                          outs, outs + 4);
  // Both words are copied out before the block holding them is freed.
  uint32_t compiled = GuestRef<be<uint32_t>>(outs);
  const uint32_t errors = GuestRef<be<uint32_t>>(outs + 4);
  core::HeapFreeLocked(outs);
  if (status != 0) {
    if (errors != 0 && error_out != 0) {
      // The message belongs to the errors object, so it is evaluated before that object is
      // released below.
      const uint32_t data = bridge::GuestInvoke<uint32_t>(Slot(errors, console::kShaderBufferSlotData), errors);
      GuestRef<be<int32_t>>(error_out) = ShaderErrorCode(data);
    }
    if (compiled != 0) Release(compiled);
    compiled = 0;
  }
  if (errors != 0) Release(errors);
  // The source is dumped after failed compiles too; a listing needs code, so it is written only
  // after a success.
  if (*g_shader_source_dump_switch) DumpSource(text, profile_id, defines);
  if (*g_shader_listing_dump_switch && compiled != 0) DumpListing(compiled);
  return compiled;
}

// Unlike ShaderCompile, this takes the text with its length, passes no include handler and writes
// no dumps. The vertex and pixel bits of flags are replaced according to the profile; the other
// bits are kept.
uint32_t ShaderCompileChecked(uint32_t, uint32_t source, uint32_t length, uint32_t profile_index, uint32_t a,
                              uint32_t b, uint32_t error_code_out, uint32_t error_object_out, uint32_t flags) {
  const uint32_t compile_flags = (flags & ~(kFlagVertex | kFlagPixel)) | kFlagAlways |
                                 (int32_t(profile_index) <= kCheckedVertexProfileLast ? kFlagVertex : kFlagPixel);
  const uint32_t outs = core::NewLocked(8);
  if (outs == 0) return 0;
  GuestRef<be<uint32_t>>(outs) = 0u;
  GuestRef<be<uint32_t>>(outs + 4) = 0u;
  const uint32_t status = console::ShaderLibCompileEntryB(source, length, a, b, ShaderProfileName(profile_index),
                                                          compile_flags, outs, outs + 4);
  const uint32_t code = GuestRef<be<uint32_t>>(outs);
  const uint32_t errors = GuestRef<be<uint32_t>>(outs + 4);
  core::HeapFreeLocked(outs);
  if (status == 0) {
    if (errors != 0) Release(errors);
    return code;
  }
  if (code != 0) Release(code);
  if (errors == 0) return 0;
  if (error_code_out != 0) {
    const uint32_t data = bridge::GuestInvoke<uint32_t>(Slot(errors, console::kShaderBufferSlotData), errors);
    GuestRef<be<int32_t>>(error_code_out) = ShaderErrorCode(data);
  }
  // Ownership of the errors object passes to the caller if it gave a place for it; otherwise it is
  // released here. The place is not written on success or when there is no errors object.
  if (error_object_out != 0) {
    GuestRef<be<uint32_t>>(error_object_out) = errors;
  } else {
    Release(errors);
  }
  return 0;
}

// Reads the whole file into a zero-terminated text on the locked heap, which the caller must free
// with HeapFreeLocked. Returns 0 if opening, sizing or allocation fails; an empty file still gives
// a text, of one zero byte.
uint32_t ShaderSourceFileRead(uint32_t file) {
  ShaderTextsInit();
  const uint32_t stream = console::GuestFopen(file, Address(Texts().read_mode));
  const std::string name = console::ReadGuestText(file, kTextSize * 4).value_or("?");
  if (stream == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "shader source {} cannot be opened", name);
    return 0;
  }
  uint32_t text = 0;
  // The size is the position at the end of the file; a failed seek becomes -1, which the next test
  // rejects.
  const int32_t size = console::GuestFseek(stream, 0, console::kSeekEnd) == 0 ? console::GuestFtell(stream) : -1;
  if (size < 0 || uint32_t(size) >= console::kShaderTextBound) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "shader source {}: a size of {} bytes is not read", name, size);
  } else if (console::GuestFseek(stream, 0, console::kSeekSet) == 0 && (text = core::NewLocked(uint32_t(size) + 1)) != 0) {
    const uint32_t read = console::GuestFread(text, 1, uint32_t(size), stream);
    // The terminator follows the bytes actually read, so a short read of 60 out of 100 still ends
    // correctly. The extra byte allocated above holds it after a full read.
    GuestRef<char>(text + read) = 0;
  }
  console::GuestFclose(stream);
  return text;
}

// The source text is freed on success and failure alike, once ShaderCompile has also finished any
// dump that reads it. When the file cannot be read, error_out is not written.
uint32_t ShaderCompileFromFile(uint32_t device_record, uint32_t file, uint32_t profile_id, uint32_t defines,
                               uint32_t error_out) {
  const uint32_t text = ShaderSourceFileRead(file);
  if (text == 0) return 0;
  const uint32_t compiled = ShaderCompile(device_record, text, profile_id, defines, error_out);
  core::HeapFreeLocked(text);
  return compiled;
}

// Same path as ShaderCompileFromFile, but the text goes to ShaderCompileWrap, whose record is
// returned as it is.
uint32_t PixelShaderCompileCreate(uint32_t file, uint32_t defines, uint32_t error_out) {
  const uint32_t text = ShaderSourceFileRead(file);
  if (text == 0) return 0;
  const uint32_t record = ShaderCompileWrap(text, defines, error_out);
  core::HeapFreeLocked(text);
  return record;
}

}  // namespace tarn::render
