// Entry-function names read from MSL text, for when none of the expected names is in a library.
#pragma once

#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::metal {

// Appends, in order and each once, the names of the stage's functions that the text declares: first
// every "vertex ... name(" or "fragment ... name(" that begins a line (the qualifier form), then
// every "... name(...) [[vertex]]" or "[[fragment]]" that begins one (the attribute form). Only the
// shader's own stage counts: fragment for pixel shaders, vertex for vertex shaders.
//
// The two forms are those of the ECMAScript expressions
//   (?:^|\n)\s*(vertex|fragment)\s+[^\n\(\{;]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\(
//   (?:^|\n)\s*[^\n\(\{;]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\([^;\{\)]*\)\s*\[\[\s*(vertex|fragment)\s*\]\]
// searched repeatedly over the text. The scan finds the same matches in time linear in the text's
// length; the standard library's matcher recurses per character and backtracks without bound.
void AddEntryPointCandidatesFromMslSource(const std::string& msl, xenos::ShaderType type,
                                          std::vector<std::string>* candidates);

// The strings joined by ", ", for log lines.
std::string JoinStringList(const std::vector<std::string>& strings);

}  // namespace orvix::graphics::metal
