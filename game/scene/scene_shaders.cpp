/*
 * Copies the shader texts and the two profile strings into one record in guest memory on first
 * use, then compiles them from guest addresses inside that record. Sources does the copying behind
 * the record's written byte, and Address turns a host pointer to a field into the guest address
 * the compile takes. SceneShadersCreate walks both shader tables and has Fill store each result in
 * its entry. The two source getters also go through Sources, so they do not depend on the tables
 * having been made.
 */
#include "game/scene/scene_shaders.h"

#include <cstring>

#include "game/core/core_log.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/shader_records.h"

namespace tarn::scene {
namespace {

constexpr uint32_t kTextBytes = 1024;  // room for the longest text with its NUL
constexpr char kVertexProfile[] = "vs_3_0";
constexpr char kPixelProfile[] = "ps_3_0";

// The game's data: the texts, their source tables and the profiles they compile for.
struct SceneShaderSources {
  uint8_t written;
  char vertex_profile[sizeof(kVertexProfile)];
  char pixel_profile[sizeof(kPixelProfile)];
  char texts_b[kSceneShaderBCount][kTextBytes];
  char texts_a[kSceneShaderACount][kTextBytes];
};
bridge::PlacedGuestGlobal<SceneShaderSources> g_scene_shader_sources{"scene.shader_sources"};

// Copies text with its NUL, so the longest text that fits has N - 1 characters: 1023 in a field of
// 1024. A longer one returns false and leaves the field untouched.
template <size_t N>
bool Put(char (&field)[N], const char* text) {
  const size_t length = std::strlen(text);
  if (length >= N) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

// The field must lie inside the sources record, since its host offset from the record's start is
// added to the guest base. The vertex profile, behind the single written byte, is at base + 1.
uint32_t Address(const void* field) {
  return g_scene_shader_sources.address() +
         uint32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(g_scene_shader_sources.get()));
}

SceneShaderSources& Sources() {
  SceneShaderSources& s = *g_scene_shader_sources;
  if (s.written) return s;
  Put(s.vertex_profile, kVertexProfile);
  Put(s.pixel_profile, kPixelProfile);
  for (uint32_t i = 0; i < kSceneShaderBCount; ++i) {
    if (!Put(s.texts_b[i], SceneShaderTextB(i))) ORVIX_LOG_ERROR(core::CoreLog(), "scene shader B{} is too long", i);
  }
  for (uint32_t i = 0; i < kSceneShaderACount; ++i) {
    if (!Put(s.texts_a[i], SceneShaderTextA(i))) ORVIX_LOG_ERROR(core::CoreLog(), "scene shader A{} is too long", i);
  }
  // Set even when a text was too long, so that error is logged by the first call only and the copy
  // is not tried again.
  s.written = 1;
  return s;
}

// The result is stored before it is tested, so a failed compile overwrites the entry with 0. The
// kind and slot serve only the log line.
void Fill(orvix::be<uint32_t>& entry, const char* text, uint32_t (*build)(uint32_t, uint32_t, uint32_t),
          const char* profile, char kind, uint32_t slot) {
  entry = render::BuiltinShaderCompile(Address(text), build, Address(profile), kSceneShaderBuildFlags);
  if (entry == 0) ORVIX_LOG_WARN(core::CoreLog(), "SceneShadersCreate: shader {}{} was not made", kind, slot);
}

}  // namespace

// The range test comes first, so a slot past the table neither indexes the texts nor starts the
// copy.
uint32_t SceneShaderSourceB(uint32_t slot) { return slot < kSceneShaderBCount ? Address(Sources().texts_b[slot]) : 0; }
uint32_t SceneShaderSourceA(uint32_t slot) { return slot < kSceneShaderACount ? Address(Sources().texts_a[slot]) : 0; }

void SceneShadersCreate() {
  SceneShaderSources& s = Sources();
  for (uint32_t i = 0; i < kSceneShaderBCount; ++i) {
    Fill(render::g_shader_table_b->entries[i], s.texts_b[i], render::GpuBufferBuildA, s.vertex_profile, 'B', i);
  }
  // The comparison is signed: a stored value with its top bit set counts as below the level. On
  // the shorter count the last entry is not written at all.
  const uint32_t count = int32_t(uint32_t(*render::g_pixel_shader_profile_id)) < render::kFullPixelTableShaderLevel
                             ? kSceneShaderACount - 1
                             : kSceneShaderACount;
  for (uint32_t i = 0; i < count; ++i) {
    Fill(render::g_shader_table_a->entries[i], s.texts_a[i], render::GpuBufferBuildB, s.pixel_profile, 'A', i);
  }
}

}  // namespace tarn::scene
