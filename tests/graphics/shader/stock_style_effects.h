// HLSL texts in the style of the stock effects of the console's generation, each with the entry
// points its techniques name: basic lighting (per vertex, per pixel, one light), fog, vertex
// colours, textures, skinning by int BLENDINDICES, normal mapping with a float3x3 built row by row,
// environment maps, dual textures, alpha tests, and post-process passes.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::test {

// Supplies a fixed list of HLSL sources together with the functions in each that can be compiled
// on their own. A caller gets the list from StockStyleEffects, takes an effect's text and compiles
// it once for each entry, with the entry's name as the start function and its flag as the stage.
// Most texts open with a shared block of constants and lighting helpers, which a macro pastes in
// front as string literals and which is undefined again at the end. Vertex and pixel functions of
// an effect live in the same text, so they share registers, samplers and output structures.
struct StockEntry {
  // Must match the spelling of a function in the effect's text, upper and lower case included, as
  // HLSL looks up entry points by exact name. Helpers such as LitByVertex or BumpLit are not
  // listed: they take uniform parameters like a light count or a fog switch, and thin entry
  // functions fix these. VsPlainPerVertex calls LitByVertex with 3 lights and VsPlainSingleLight
  // with 1, so one helper yields separate shaders in which the compiler can fold the constant.
  const char* name;
  // True for a function that writes a POSITION output, false for one that returns COLOR0. The
  // stage cannot be read from the text alone, because both kinds stand side by side as ordinary
  // functions, so a wrong flag would compile the function for the wrong profile. The Vs and Ps
  // prefixes follow the same split, but only this flag states it as data.
  bool vertex;
};

// Register numbers are fixed by hand, so an effect's own constants must stay clear of the shared
// block, which ends with ToScreen at c24 to c27. The skinning effect starts its 72 joints at c28;
// a column-major float4x3 takes three registers, so they fill 72 * 3 = 216 registers, c28 to c243,
// below the limit of 256 for a vertex shader. The screen effect leaves out the shared block and
// uses c0 upwards for itself; with the block in front, ToWorld and ToScreen would be declared
// twice.
struct StockEffect {
  // A label for people, not an HLSL identifier: some contain spaces. It is unique in the list. In
  // the initialisers the comma after it matters, since adjacent string literals merge and a
  // missing comma would glue the label onto the front of the shader text.
  const char* name;
  // One null-terminated string, joined by the compiler from the macro's literals and those that
  // follow. It points to literals, so nobody frees it and it stays valid for the whole run. Most
  // literals end in a newline, so a compiler message gives a usable line within this text.
  // Declarations have to stand before their use, as HLSL reads from top to bottom: structures
  // first, then helpers, then entries. An edit to the shared block changes each text that includes
  // it, and a name added there can clash with one of theirs.
  const char* text;
  // Every function that is to be compiled has to be listed here; one that is only added to the
  // text is never picked up through the list. Vertex and pixel entries are not paired, and the
  // last effect mixes them in the order of its text, so code must go by the flag and not by
  // position. Entries of one effect often differ in a single step: the Clear variants leave out
  // the fog blend, and the Joints1, Joints2 and Joints4 ones change how many weighted matrices
  // Pose adds up before it transforms position and normal.
  std::vector<StockEntry> entries;
};

// The parts the effects share: transforms, three directional lights and fog.
#define ORVIX_STOCK_COMMON                                                                                   \
  "float4 MaterialColour : register(c0); float3 GlowColour : register(c1); float3 ShineColour : register(c2);\n" \
  "float ShinePower : register(c3);\n"                                                                  \
  "float3 Sun0Dir : register(c4); float3 Sun0Colour : register(c5);\n"              \
  "float3 Sun0Shine : register(c6); float3 Sun1Dir : register(c7);\n"             \
  "float3 Sun1Colour : register(c8); float3 Sun1Shine : register(c9);\n"          \
  "float3 Sun2Dir : register(c10); float3 Sun2Colour : register(c11);\n"            \
  "float3 Sun2Shine : register(c12); float3 CameraPos : register(c13);\n"                  \
  "float3 HazeColour : register(c14); float4 HazePlane : register(c15);\n"                                    \
  "float4x4 ToWorld : register(c16); float3x3 NormalToWorld : register(c20);\n"                      \
  "float4x4 ToScreen : register(c24);\n"                                                               \
  "struct LightSum { float3 Diffuse; float3 Specular; };\n"                                                \
  "LightSum ShadeByLights(float3 eyeVector, float3 worldNormal, uniform int numLights) {\n"                \
  "  float3x3 lightDirections = 0; float3x3 lightDiffuse = 0; float3x3 lightSpecular = 0; float3x3 halfVectors = 0;\n" \
  "  [unroll] for (int i = 0; i < numLights; i++) {\n"                                                      \
  "    lightDirections[i] = i == 0 ? Sun0Dir : i == 1 ? Sun1Dir : Sun2Dir;\n" \
  "    lightDiffuse[i] = i == 0 ? Sun0Colour : i == 1 ? Sun1Colour : Sun2Colour;\n" \
  "    lightSpecular[i] = i == 0 ? Sun0Shine : i == 1 ? Sun1Shine : Sun2Shine;\n" \
  "    halfVectors[i] = normalize(eyeVector - lightDirections[i]); }\n"                                     \
  "  float3 dotL = mul(-lightDirections, worldNormal); float3 dotH = mul(halfVectors, worldNormal);\n"     \
  "  float3 zeroL = step(0, dotL); float3 diffuse = zeroL * dotL;\n"                                        \
  "  float3 specular = pow(max(dotH, 0.000001) * zeroL, ShinePower);\n"                                  \
  "  LightSum result; result.Diffuse = mul(diffuse, lightDiffuse) * MaterialColour.rgb + GlowColour;\n"  \
  "  result.Specular = mul(specular, lightSpecular) * ShineColour; return result; }\n"                   \
  "float FogAmount(float4 position) { return saturate(dot(position, HazePlane)); }\n"               \
  "void MixFog(inout float4 color, float fogFactor) { color.rgb = lerp(color.rgb, HazeColour * color.a, fogFactor); }\n" \
  "void AddHighlight(inout float4 color, float3 specular) { color.rgb += specular * color.a; }\n"

// Hands out one shared list for the whole program. The texts lean on ShadeByLights, which keeps
// the lights as rows of 3x3 matrices, so that a single matrix product gives the dot products of
// all three. With one light, rows 1 and 2 stay zero: their diffuse term is 1 * 0 = 0, and their
// specular term is multiplied by a zero colour, so they add nothing. Negative dotH values are
// raised to 0.000001 before pow, which is undefined for a negative base. MixFog scales the haze
// colour by alpha, which fits colours already multiplied by alpha.
inline const std::vector<StockEffect>& StockStyleEffects() {
  // Built on the first call and kept until the program ends; the language makes that first call
  // thread-safe. The texts cover shapes that are awkward to translate. PsBlur13 samples the centre
  // once and taps 1 to 6 on both sides, 1 + 2 * 6 = 13 reads, in an unrolled loop, while PsBlur15
  // leaves its loop to the compiler. PsTone builds a matrix row by row and picks a band by nested
  // conditions: grey 0.6 gives 2, 0.3 gives 1 and 0.1 gives 0. VsLamps chooses each lamp's falloff
  // at run time from one component of LampKinds.
  static const std::vector<StockEffect> kEffects = {
      {"plain",
       ORVIX_STOCK_COMMON
       "sampler2D Texture : register(s0);\n"
       "struct VertexOut { float4 ScreenPos : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; };\n"
       "struct PlainOutTex { float4 ScreenPos : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; float2 TexCoord : TEXCOORD0; };\n"
       "struct PerPixelOut { float4 ScreenPos : POSITION; float4 WorldPos : TEXCOORD0; float3 WorldNorm : TEXCOORD1; float4 Diffuse : COLOR0; };\n"
       "struct PerPixelOutTex { float4 ScreenPos : POSITION; float2 TexCoord : TEXCOORD0; float4 WorldPos : TEXCOORD1; float3 WorldNorm : TEXCOORD2; float4 Diffuse : COLOR0; };\n"
       "VertexOut PlainVertex(float4 Position) { VertexOut o; o.ScreenPos = mul(Position, ToScreen);\n"
       "  o.Diffuse = MaterialColour; o.Specular = float4(0, 0, 0, FogAmount(Position)); return o; }\n"
       "PlainOutTex PlainVertexTex(float4 Position, float2 TexCoord) { VertexOut v = PlainVertex(Position);\n"
       "  PlainOutTex o; o.ScreenPos = v.ScreenPos; o.Diffuse = v.Diffuse; o.Specular = v.Specular; o.TexCoord = TexCoord; return o; }\n"
       "VertexOut VsPlain(float4 Position : POSITION) { return PlainVertex(Position); }\n"
       "VertexOut VsPlainClear(float4 Position : POSITION) { VertexOut o; o.ScreenPos = mul(Position, ToScreen);\n"
       "  o.Diffuse = MaterialColour; o.Specular = 0; return o; }\n"
       "VertexOut VsPlainTint(float4 Position : POSITION, float4 Color : COLOR0) { VertexOut o = PlainVertex(Position); o.Diffuse *= Color; return o; }\n"
       "PlainOutTex VsPlainTex(float4 Position : POSITION, float2 TexCoord : TEXCOORD0) { return PlainVertexTex(Position, TexCoord); }\n"
       "PlainOutTex VsPlainTexTint(float4 Position : POSITION, float2 TexCoord : TEXCOORD0, float4 Color : COLOR0) {\n"
       "  PlainOutTex o = PlainVertexTex(Position, TexCoord); o.Diffuse *= Color; return o; }\n"
       "VertexOut LitByVertex(float4 Position, float3 Normal, uniform int lights) { VertexOut o;\n"
       "  float4 pos_ws = mul(Position, ToWorld); float3 eyeVector = normalize(CameraPos - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(Normal, NormalToWorld)); LightSum c = ShadeByLights(eyeVector, worldNormal, lights);\n"
       "  o.ScreenPos = mul(Position, ToScreen); o.Diffuse = float4(c.Diffuse, MaterialColour.a);\n"
       "  o.Specular = float4(c.Specular, FogAmount(Position)); return o; }\n"
       "VertexOut VsPlainPerVertex(float4 Position : POSITION, float3 Normal : NORMAL) { return LitByVertex(Position, Normal, 3); }\n"
       "VertexOut VsPlainSingleLight(float4 Position : POSITION, float3 Normal : NORMAL) { return LitByVertex(Position, Normal, 1); }\n"
       "VertexOut VsPlainPerVertexTint(float4 Position : POSITION, float3 Normal : NORMAL, float4 Color : COLOR0) {\n"
       "  VertexOut o = LitByVertex(Position, Normal, 3); o.Diffuse *= Color; return o; }\n"
       "PlainOutTex VsPlainPerVertexTex(float4 Position : POSITION, float3 Normal : NORMAL, float2 TexCoord : TEXCOORD0) {\n"
       "  VertexOut v = LitByVertex(Position, Normal, 3); PlainOutTex o; o.ScreenPos = v.ScreenPos; o.Diffuse = v.Diffuse;\n"
       "  o.Specular = v.Specular; o.TexCoord = TexCoord; return o; }\n"
       "PerPixelOut PerPixelVertex(float4 Position, float3 Normal) { PerPixelOut o;\n"
       "  o.ScreenPos = mul(Position, ToScreen); o.WorldPos = float4(mul(Position, ToWorld).xyz, FogAmount(Position));\n"
       "  o.WorldNorm = normalize(mul(Normal, NormalToWorld)); o.Diffuse = float4(1, 1, 1, MaterialColour.a); return o; }\n"
       "PerPixelOut VsPlainPerPixel(float4 Position : POSITION, float3 Normal : NORMAL) { return PerPixelVertex(Position, Normal); }\n"
       "PerPixelOut VsPlainPerPixelTint(float4 Position : POSITION, float3 Normal : NORMAL, float4 Color : COLOR0) {\n"
       "  PerPixelOut o = PerPixelVertex(Position, Normal); o.Diffuse.rgb = Color.rgb; o.Diffuse.a *= Color.a; return o; }\n"
       "PerPixelOutTex VsPlainPerPixelTex(float4 Position : POSITION, float3 Normal : NORMAL, float2 TexCoord : TEXCOORD0) {\n"
       "  PerPixelOut v = PerPixelVertex(Position, Normal); PerPixelOutTex o; o.ScreenPos = v.ScreenPos;\n"
       "  o.WorldPos = v.WorldPos; o.WorldNorm = v.WorldNorm; o.Diffuse = v.Diffuse; o.TexCoord = TexCoord; return o; }\n"
       "float4 PsPlain(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 { float4 color = Diffuse; MixFog(color, Specular.w); return color; }\n"
       "float4 PsPlainClear(float4 Diffuse : COLOR0) : COLOR0 { return Diffuse; }\n"
       "float4 PsPlainTex(float4 Diffuse : COLOR0, float4 Specular : COLOR1, float2 TexCoord : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; MixFog(color, Specular.w); return color; }\n"
       "float4 PsPlainTexClear(float4 Diffuse : COLOR0, float2 TexCoord : TEXCOORD0) : COLOR0 { return tex2D(Texture, TexCoord) * Diffuse; }\n"
       "float4 PsPlainPerVertex(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = Diffuse; AddHighlight(color, Specular.rgb); MixFog(color, Specular.w); return color; }\n"
       "float4 PsPlainPerVertexTex(float4 Diffuse : COLOR0, float4 Specular : COLOR1, float2 TexCoord : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddHighlight(color, Specular.rgb); MixFog(color, Specular.w); return color; }\n"
       "float4 PsPlainPerPixel(float4 WorldPos : TEXCOORD0, float3 WorldNorm : TEXCOORD1, float4 Diffuse : COLOR0) : COLOR0 {\n"
       "  float4 color = Diffuse; float3 eyeVector = normalize(CameraPos - WorldPos.xyz); float3 worldNormal = normalize(WorldNorm);\n"
       "  LightSum lit = ShadeByLights(eyeVector, worldNormal, 3); color.rgb *= lit.Diffuse; AddHighlight(color, lit.Specular);\n"
       "  MixFog(color, WorldPos.w); return color; }\n"
       "float4 PsPlainPerVertexClear(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = Diffuse; AddHighlight(color, Specular.rgb); return color; }\n"
       "float4 PsPlainPerPixelClear(float4 WorldPos : TEXCOORD0, float3 WorldNorm : TEXCOORD1, float4 Diffuse : COLOR0) : COLOR0 {\n"
       "  float4 color = Diffuse; LightSum lit = ShadeByLights(normalize(CameraPos - WorldPos.xyz), normalize(WorldNorm), 3);\n"
       "  color.rgb *= lit.Diffuse; AddHighlight(color, lit.Specular); return color; }\n"
       "float4 PsPlainPerPixelTex(float2 TexCoord : TEXCOORD0, float4 WorldPos : TEXCOORD1, float3 WorldNorm : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  float3 eyeVector = normalize(CameraPos - WorldPos.xyz); LightSum lit = ShadeByLights(eyeVector, normalize(WorldNorm), 3);\n"
       "  color.rgb *= lit.Diffuse; AddHighlight(color, lit.Specular); MixFog(color, WorldPos.w); return color; }\n",
       {{"VsPlain", true}, {"VsPlainClear", true}, {"VsPlainTint", true}, {"VsPlainTex", true}, {"VsPlainTexTint", true},
        {"VsPlainPerVertex", true}, {"VsPlainSingleLight", true}, {"VsPlainPerVertexTint", true},
        {"VsPlainPerVertexTex", true}, {"VsPlainPerPixel", true}, {"VsPlainPerPixelTint", true}, {"VsPlainPerPixelTex", true},
        {"PsPlain", false}, {"PsPlainClear", false}, {"PsPlainTex", false}, {"PsPlainTexClear", false},
        {"PsPlainPerVertex", false}, {"PsPlainPerVertexTex", false}, {"PsPlainPerVertexClear", false},
        {"PsPlainPerPixel", false}, {"PsPlainPerPixelClear", false},
        {"PsPlainPerPixelTex", false}}},
      {"posed",
       ORVIX_STOCK_COMMON
       "float4x3 Joints[72] : register(c28); sampler2D Texture : register(s0);\n"
       "struct VertexIn { float4 Position : POSITION; float3 Normal : NORMAL; float2 TexCoord : TEXCOORD0; int4 Indices : BLENDINDICES0;\n"
       "  float4 Weights : BLENDWEIGHT0; };\n"
       "struct VertexOut { float4 ScreenPos : POSITION; float2 TexCoord : TEXCOORD0; float4 Diffuse : COLOR0; float4 Specular : COLOR1; };\n"
       "struct PerPixelOut { float4 ScreenPos : POSITION; float2 TexCoord : TEXCOORD0; float4 WorldPos : TEXCOORD1;\n"
       "  float3 WorldNorm : TEXCOORD2; float4 Diffuse : COLOR0; };\n"
       "void Pose(inout VertexIn vin, uniform int boneCount) { float4x3 skinning = 0;\n"
       "  [unroll] for (int i = 0; i < boneCount; i++) skinning += Joints[vin.Indices[i]] * vin.Weights[i];\n"
       "  vin.Position.xyz = mul(vin.Position, skinning); vin.Normal = mul(vin.Normal, (float3x3)skinning); }\n"
       "VertexOut PosedPerVertex(VertexIn vin, uniform int boneCount) { Pose(vin, boneCount); VertexOut o;\n"
       "  float4 pos_ws = mul(vin.Position, ToWorld); float3 eyeVector = normalize(CameraPos - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(vin.Normal, NormalToWorld)); LightSum c = ShadeByLights(eyeVector, worldNormal, 3);\n"
       "  o.ScreenPos = mul(vin.Position, ToScreen); o.Diffuse = float4(c.Diffuse, MaterialColour.a);\n"
       "  o.Specular = float4(c.Specular, FogAmount(vin.Position)); o.TexCoord = vin.TexCoord; return o; }\n"
       "VertexOut VsPosedPerVertexJoints1(VertexIn vin) { return PosedPerVertex(vin, 1); }\n"
       "VertexOut VsPosedPerVertexJoints2(VertexIn vin) { return PosedPerVertex(vin, 2); }\n"
       "VertexOut VsPosedPerVertexJoints4(VertexIn vin) { return PosedPerVertex(vin, 4); }\n"
       "PerPixelOut PosedPerPixel(VertexIn vin, uniform int boneCount) { Pose(vin, boneCount); PerPixelOut o;\n"
       "  o.ScreenPos = mul(vin.Position, ToScreen); o.WorldPos = float4(mul(vin.Position, ToWorld).xyz, FogAmount(vin.Position));\n"
       "  o.WorldNorm = normalize(mul(vin.Normal, NormalToWorld)); o.Diffuse = float4(1, 1, 1, MaterialColour.a);\n"
       "  o.TexCoord = vin.TexCoord; return o; }\n"
       "PerPixelOut VsPosedPerPixelJoints1(VertexIn vin) { return PosedPerPixel(vin, 1); }\n"
       "PerPixelOut VsPosedPerPixelJoints2(VertexIn vin) { return PosedPerPixel(vin, 2); }\n"
       "PerPixelOut VsPosedPerPixelJoints4(VertexIn vin) { return PosedPerPixel(vin, 4); }\n"
       "float4 PsPosedPerVertex(float2 TexCoord : TEXCOORD0, float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddHighlight(color, Specular.rgb); MixFog(color, Specular.w); return color; }\n"
       "float4 PsPosedPerVertexClear(float2 TexCoord : TEXCOORD0, float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddHighlight(color, Specular.rgb); return color; }\n"
       "VertexOut VsPosedSingleLightJoints4(VertexIn vin) { Pose(vin, 4); VertexOut o; float3 n = normalize(mul(vin.Normal, NormalToWorld));\n"
       "  LightSum c = ShadeByLights(normalize(CameraPos - mul(vin.Position, ToWorld).xyz), n, 1);\n"
       "  o.ScreenPos = mul(vin.Position, ToScreen); o.Diffuse = float4(c.Diffuse, MaterialColour.a);\n"
       "  o.Specular = float4(c.Specular, FogAmount(vin.Position)); o.TexCoord = vin.TexCoord; return o; }\n"
       "float4 PsPosedPerPixelClear(float2 TexCoord : TEXCOORD0, float4 WorldPos : TEXCOORD1, float3 WorldNorm : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  LightSum lit = ShadeByLights(normalize(CameraPos - WorldPos.xyz), normalize(WorldNorm), 3);\n"
       "  color.rgb *= lit.Diffuse; AddHighlight(color, lit.Specular); return color; }\n"
       "float4 PsPosedPerPixel(float2 TexCoord : TEXCOORD0, float4 WorldPos : TEXCOORD1, float3 WorldNorm : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  float3 eyeVector = normalize(CameraPos - WorldPos.xyz); LightSum lit = ShadeByLights(eyeVector, normalize(WorldNorm), 3);\n"
       "  color.rgb *= lit.Diffuse; AddHighlight(color, lit.Specular); MixFog(color, WorldPos.w); return color; }\n",
       {{"VsPosedPerVertexJoints1", true}, {"VsPosedPerVertexJoints2", true},
        {"VsPosedPerVertexJoints4", true}, {"VsPosedPerPixelJoints1", true},
        {"VsPosedPerPixelJoints2", true}, {"VsPosedPerPixelJoints4", true},
        {"VsPosedSingleLightJoints4", true}, {"PsPosedPerVertex", false}, {"PsPosedPerVertexClear", false},
        {"PsPosedPerPixel", false}, {"PsPosedPerPixelClear", false}}},
      {"bumped",
       ORVIX_STOCK_COMMON
       "sampler2D Texture : register(s0); sampler2D BumpTexture : register(s1); sampler2D ShineTexture : register(s2);\n"
       "struct VertexOut { float4 ScreenPos : POSITION; float2 TexCoord : TEXCOORD0; float4 WorldPos : TEXCOORD1;\n"
       "  float3 WorldNorm : TEXCOORD2; float3 WorldTangent : TEXCOORD3; float4 Diffuse : COLOR0; };\n"
       "VertexOut BumpVertex(float4 Position, float3 Normal, float4 Tangent, float2 TexCoord) { VertexOut o; o.ScreenPos = mul(Position, ToScreen);\n"
       "  o.WorldPos = float4(mul(Position, ToWorld).xyz, FogAmount(Position));\n"
       "  o.WorldNorm = normalize(mul(Normal, NormalToWorld)); o.WorldTangent = normalize(mul(Tangent.xyz, (float3x3)ToWorld));\n"
       "  o.Diffuse = float4(1, 1, 1, MaterialColour.a); o.TexCoord = TexCoord; return o; }\n"
       "VertexOut VsBumpedTex(float4 Position : POSITION, float3 Normal : NORMAL, float4 Tangent : TANGENT,\n"
       "  float2 TexCoord : TEXCOORD0) { return BumpVertex(Position, Normal, Tangent, TexCoord); }\n"
       "VertexOut VsBumpedTexTint(float4 Position : POSITION, float3 Normal : NORMAL, float4 Tangent : TANGENT,\n"
       "  float2 TexCoord : TEXCOORD0, float4 Color : COLOR0) { VertexOut o = BumpVertex(Position, Normal, Tangent, TexCoord);\n"
       "  o.Diffuse.rgb = Color.rgb; o.Diffuse.a = Color.a * MaterialColour.a; return o; }\n"
       "float3 BumpNormal(float2 uv, float3 normal, float3 tangent) {\n"
       "  float3 binormal = cross(normal, tangent); float3 sampled = 2 * tex2D(BumpTexture, uv).xyz - 1;\n"
       "  float3x3 tangentToWorld; tangentToWorld[0] = tangent; tangentToWorld[1] = binormal; tangentToWorld[2] = normal;\n"
       "  return normalize(mul(sampled, tangentToWorld)); }\n"
       "float4 BumpLit(float2 uv, float4 WorldPos, float3 WorldNorm, float3 WorldTangent, float4 Diffuse, uniform bool fog,\n"
       "  uniform bool shine) { float3 normal = BumpNormal(uv, normalize(WorldNorm), normalize(WorldTangent));\n"
       "  float4 color = tex2D(Texture, uv) * Diffuse; float3 eyeVector = normalize(CameraPos - WorldPos.xyz);\n"
       "  LightSum lit = ShadeByLights(eyeVector, normal, 3); color.rgb *= lit.Diffuse;\n"
       "  if (shine) AddHighlight(color, lit.Specular * tex2D(ShineTexture, uv).rgb); else AddHighlight(color, lit.Specular);\n"
       "  if (fog) MixFog(color, WorldPos.w); return color; }\n"
       "float4 PsBumpedTex(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return BumpLit(uv, p, n, t, d, true, false); }\n"
       "float4 PsBumpedTexClear(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return BumpLit(uv, p, n, t, d, false, false); }\n"
       "float4 PsBumpedTexShine(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return BumpLit(uv, p, n, t, d, true, true); }\n"
       "float4 PsBumpedTexShineClear(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2,\n"
       "  float3 t : TEXCOORD3, float4 d : COLOR0) : COLOR0 { return BumpLit(uv, p, n, t, d, false, true); }\n",
       {{"VsBumpedTex", true}, {"VsBumpedTexTint", true}, {"PsBumpedTex", false},
        {"PsBumpedTexClear", false}, {"PsBumpedTexShine", false},
        {"PsBumpedTexShineClear", false}}},
      {"mirror",
       ORVIX_STOCK_COMMON
       "float3 MirrorShine : register(c60); float RimPower : register(c61); float MirrorAmount : register(c62);\n"
       "sampler2D Texture : register(s0); samplerCUBE MirrorCube : register(s1);\n"
       "struct VertexOut { float4 ScreenPos : POSITION; float2 TexCoord : TEXCOORD0; float3 EnvCoord : TEXCOORD1; float4 Diffuse : COLOR0;\n"
       "  float4 Specular : COLOR1; };\n"
       "float RimAmount(float3 eyeVector, float3 worldNormal) { float viewAngle = dot(eyeVector, worldNormal);\n"
       "  return pow(max(1 - abs(viewAngle), 0), RimPower) * MirrorAmount; }\n"
       "VertexOut MirrorVertex(float4 Position, float3 Normal, float2 TexCoord, uniform int lights, uniform bool fresnel) { VertexOut o;\n"
       "  float4 pos_ws = mul(Position, ToWorld); float3 eyeVector = normalize(CameraPos - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(Normal, NormalToWorld)); LightSum c = ShadeByLights(eyeVector, worldNormal, lights);\n"
       "  o.ScreenPos = mul(Position, ToScreen); o.Diffuse = float4(c.Diffuse, MaterialColour.a);\n"
       "  o.Specular.rgb = fresnel ? RimAmount(eyeVector, worldNormal) : MirrorAmount;\n"
       "  o.Specular.a = FogAmount(Position); o.TexCoord = TexCoord; o.EnvCoord = reflect(-eyeVector, worldNormal); return o; }\n"
       "VertexOut VsMirror(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return MirrorVertex(p, n, uv, 3, false); }\n"
       "VertexOut VsMirrorRim(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return MirrorVertex(p, n, uv, 3, true); }\n"
       "VertexOut VsMirrorSingleLight(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return MirrorVertex(p, n, uv, 1, false); }\n"
       "VertexOut VsMirrorSingleLightRim(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return MirrorVertex(p, n, uv, 1, true); }\n"
       "float4 MirrorLit(float2 uv, float3 env, float4 Diffuse, float4 Specular, uniform bool fog, uniform bool shine) {\n"
       "  float4 color = tex2D(Texture, uv) * Diffuse; float4 envmap = texCUBE(MirrorCube, env) * color.a;\n"
       "  color.rgb = lerp(color.rgb, envmap.rgb, Specular.rgb); if (shine) color.rgb += MirrorShine * envmap.a;\n"
       "  if (fog) MixFog(color, Specular.w); return color; }\n"
       "float4 PsMirror(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return MirrorLit(uv, e, d, s, true, false); }\n"
       "float4 PsMirrorClear(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return MirrorLit(uv, e, d, s, false, false); }\n"
       "float4 PsMirrorShine(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return MirrorLit(uv, e, d, s, true, true); }\n"
       "float4 PsMirrorShineClear(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return MirrorLit(uv, e, d, s, false, true); }\n",
       {{"VsMirror", true}, {"VsMirrorRim", true}, {"VsMirrorSingleLight", true}, {"VsMirrorSingleLightRim", true},
        {"PsMirror", false}, {"PsMirrorClear", false}, {"PsMirrorShine", false}, {"PsMirrorShineClear", false}}},
      {"two layers and cutouts",
       ORVIX_STOCK_COMMON
       "float4 CutoutRange : register(c62); sampler2D Texture : register(s0); sampler2D LayerTexture : register(s1);\n"
       "struct VertexOut { float4 ScreenPos : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; float2 TexCoord : TEXCOORD0;\n"
       "  float2 TexCoord2 : TEXCOORD1; };\n"
       "VertexOut LayerVertex(float4 p, float2 uv, float2 uv2) { VertexOut o;\n"
       "  o.ScreenPos = mul(p, ToScreen); o.Diffuse = MaterialColour; o.Specular = float4(0, 0, 0, FogAmount(p));\n"
       "  o.TexCoord = uv; o.TexCoord2 = uv2; return o; }\n"
       "VertexOut VsTwoLayer(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) { return LayerVertex(p, uv, uv2); }\n"
       "VertexOut VsTwoLayerClear(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) { VertexOut o = LayerVertex(p, uv, uv2);\n"
       "  o.Specular = 0; return o; }\n"
       "VertexOut VsTwoLayerTint(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1, float4 c : COLOR0) {\n"
       "  VertexOut o = LayerVertex(p, uv, uv2); o.Diffuse *= c; return o; }\n"
       "float4 PsTwoLayer(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv); float4 overlay = tex2D(LayerTexture, uv2); color.rgb *= 2; color *= overlay * d;\n"
       "  MixFog(color, s.w); return color; }\n"
       "float4 PsTwoLayerClear(float4 d : COLOR0, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv); color.rgb *= 2; return color * tex2D(LayerTexture, uv2) * d; }\n"
       "float4 PsCutoutBelow(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((color.a < CutoutRange.x) ? CutoutRange.z : CutoutRange.w);\n"
       "  MixFog(color, s.w); return color; }\n"
       "float4 PsCutoutBelowClear(float4 d : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((color.a < CutoutRange.x) ? CutoutRange.z : CutoutRange.w); return color; }\n"
       "float4 PsCutoutNear(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((abs(color.a - CutoutRange.x) < CutoutRange.y) ? CutoutRange.z : CutoutRange.w);\n"
       "  MixFog(color, s.w); return color; }\n"
       "float4 PsCutoutNearClear(float4 d : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((abs(color.a - CutoutRange.x) < CutoutRange.y) ? CutoutRange.z : CutoutRange.w);\n"
       "  return color; }\n",
       {{"VsTwoLayer", true}, {"VsTwoLayerClear", true}, {"VsTwoLayerTint", true}, {"PsTwoLayer", false},
        {"PsTwoLayerClear", false}, {"PsCutoutBelow", false}, {"PsCutoutBelowClear", false},
        {"PsCutoutNear", false}, {"PsCutoutNearClear", false}}},
      {"screen passes and lamps",
       "sampler2D Scene : register(s0); sampler2D GlowMap : register(s1);\n"
       "float BrightCut : register(c0); float GlowGain : register(c1); float SceneGain : register(c2);\n"
       "float GlowSaturation : register(c3); float SceneSaturation : register(c4);\n"
       "float2 TapOffsets[15] : register(c8); float TapWeights[15] : register(c24);\n"
       "float4x4 ToScreen : register(c40); float4x4 ToWorld : register(c44);\n"
       "float4 LampPos[4] : register(c48); float4 LampColour[4] : register(c52); float4 LampKinds : register(c56);\n"
       "float4 Resaturate(float4 color, float saturation) { float grey = dot(color.rgb, float3(0.3, 0.59, 0.11));\n"
       "  return lerp(grey, color, saturation); }\n"
       "float4 PsBright(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv);\n"
       "  return saturate((c - BrightCut) / (1 - BrightCut)); }\n"
       "float4 PsBlur15(float2 uv : TEXCOORD0) : COLOR0 { float4 c = 0;\n"
       "  for (int i = 0; i < 15; i++) c += tex2D(Scene, uv + TapOffsets[i]) * TapWeights[i]; return c; }\n"
       "float4 PsGlow(float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 bloom = Resaturate(tex2D(GlowMap, uv), GlowSaturation) * GlowGain;\n"
       "  float4 base = Resaturate(tex2D(Scene, uv), SceneSaturation) * SceneGain;\n"
       "  base *= (1 - saturate(bloom)); return base + bloom; }\n"
       "struct VertexOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 light : COLOR0; };\n"
       "VertexOut VsLamps(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { VertexOut o;\n"
       "  o.pos = mul(p, ToScreen); o.uv = uv; float3 wp = mul(p, ToWorld).xyz; float3 wn = normalize(mul(n, (float3x3)ToWorld));\n"
       "  float4 sum = 0;\n"
       "  for (int i = 0; i < 4; i++) { float3 l = LampPos[i].xyz - wp; float d = length(l); float att = 1;\n"
       "    int kind = (int)(i == 0 ? LampKinds.x : i == 1 ? LampKinds.y : i == 2 ? LampKinds.z : LampKinds.w);\n"
       "    if (kind == 0) att = 1; else if (kind == 1) att = saturate(1 - d / LampPos[i].w);\n"
       "    else if (kind == 2) att = 1 / (1 + d * d); else att = 0;\n"
       "    sum += LampColour[i] * saturate(dot(wn, l / d)) * att; }\n"
       "  o.light = sum; return o; }\n"
       "float4 PsLamps(float2 uv : TEXCOORD0, float4 light : COLOR0) : COLOR0 { return tex2D(Scene, uv) * light; }\n"
       "struct QuadOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "QuadOut VsQuad(float4 p : POSITION, float2 uv : TEXCOORD0) { QuadOut o; o.pos = p; o.uv = uv; return o; }\n"
       "float4 PsBlur13(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv) * TapWeights[0];\n"
       "  [unroll] for (int i = 1; i < 7; i++) { float2 o = float2(TapOffsets[i].x, 0);\n"
       "    c += (tex2D(Scene, uv + o) + tex2D(Scene, uv - o)) * TapWeights[i]; } return c; }\n"
       "float4 PsGrade(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv);\n"
       "  float3x3 grade = float3x3(LampColour[0].rgb, LampColour[1].rgb, LampColour[2].rgb);\n"
       "  c.rgb = mul(c.rgb, grade) + LampColour[3].rgb; return c; }\n"
       "float4 PsTone(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv); float grey = dot(c.rgb, float3(0.3, 0.59, 0.11));\n"
       "  int band = grey > 0.5 ? 2 : grey > 0.25 ? 1 : 0; float3x3 tone = 0; tone[0] = float3(1.07, 0.74, 0.43);\n"
       "  tone[1] = float3(0.9, 0.7, 0.5); tone[2] = grey; return float4(mul(float3(grey, band * 0.5, 1), tone), c.a); }\n",
       {{"PsBright", false}, {"PsBlur15", false}, {"PsGlow", false}, {"VsLamps", true},
        {"PsLamps", false}, {"VsQuad", true}, {"PsBlur13", false}, {"PsGrade", false},
        {"PsTone", false}}},
  };
  // Returned by reference, so callers do not copy the vectors and may keep pointers into them. The
  // alpha tests among the texts pass one of two constants to clip, which discards a pixel when its
  // argument is negative. With CutoutRange x = 0.5, z = 1 and w = -1, PsCutoutBelow keeps alpha
  // 0.4 and drops 0.6; exchanging z and w turns the test round without another shader. The macro's
  // name ends just after this function, so it does not reach files that include this header.
  return kEffects;
}

#undef ORVIX_STOCK_COMMON

}  // namespace orvix::test
