// HLSL texts in the style of the stock effects of the console's generation, each with the entry
// points its techniques name: basic lighting (per vertex, per pixel, one light), fog, vertex
// colours, textures, skinning by int BLENDINDICES, normal mapping with a float3x3 built row by row,
// environment maps, dual textures, alpha tests, and post-process passes.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::test {

struct StockEntry {
  const char* name;
  bool vertex;
};

struct StockEffect {
  const char* name;
  const char* text;
  std::vector<StockEntry> entries;
};

// The parts the effects share: transforms, three directional lights and fog.
#define ORVIX_STOCK_COMMON                                                                                   \
  "float4 DiffuseColor : register(c0); float3 EmissiveColor : register(c1); float3 SpecularColor : register(c2);\n" \
  "float SpecularPower : register(c3);\n"                                                                  \
  "float3 DirLight0Direction : register(c4); float3 DirLight0DiffuseColor : register(c5);\n"              \
  "float3 DirLight0SpecularColor : register(c6); float3 DirLight1Direction : register(c7);\n"             \
  "float3 DirLight1DiffuseColor : register(c8); float3 DirLight1SpecularColor : register(c9);\n"          \
  "float3 DirLight2Direction : register(c10); float3 DirLight2DiffuseColor : register(c11);\n"            \
  "float3 DirLight2SpecularColor : register(c12); float3 EyePosition : register(c13);\n"                  \
  "float3 FogColor : register(c14); float4 FogVector : register(c15);\n"                                    \
  "float4x4 World : register(c16); float3x3 WorldInverseTranspose : register(c20);\n"                      \
  "float4x4 WorldViewProj : register(c24);\n"                                                               \
  "struct ColorPair { float3 Diffuse; float3 Specular; };\n"                                                \
  "ColorPair ComputeLights(float3 eyeVector, float3 worldNormal, uniform int numLights) {\n"                \
  "  float3x3 lightDirections = 0; float3x3 lightDiffuse = 0; float3x3 lightSpecular = 0; float3x3 halfVectors = 0;\n" \
  "  [unroll] for (int i = 0; i < numLights; i++) {\n"                                                      \
  "    lightDirections[i] = i == 0 ? DirLight0Direction : i == 1 ? DirLight1Direction : DirLight2Direction;\n" \
  "    lightDiffuse[i] = i == 0 ? DirLight0DiffuseColor : i == 1 ? DirLight1DiffuseColor : DirLight2DiffuseColor;\n" \
  "    lightSpecular[i] = i == 0 ? DirLight0SpecularColor : i == 1 ? DirLight1SpecularColor : DirLight2SpecularColor;\n" \
  "    halfVectors[i] = normalize(eyeVector - lightDirections[i]); }\n"                                     \
  "  float3 dotL = mul(-lightDirections, worldNormal); float3 dotH = mul(halfVectors, worldNormal);\n"     \
  "  float3 zeroL = step(0, dotL); float3 diffuse = zeroL * dotL;\n"                                        \
  "  float3 specular = pow(max(dotH, 0.000001) * zeroL, SpecularPower);\n"                                  \
  "  ColorPair result; result.Diffuse = mul(diffuse, lightDiffuse) * DiffuseColor.rgb + EmissiveColor;\n"  \
  "  result.Specular = mul(specular, lightSpecular) * SpecularColor; return result; }\n"                   \
  "float ComputeFogFactor(float4 position) { return saturate(dot(position, FogVector)); }\n"               \
  "void ApplyFog(inout float4 color, float fogFactor) { color.rgb = lerp(color.rgb, FogColor * color.a, fogFactor); }\n" \
  "void AddSpecular(inout float4 color, float3 specular) { color.rgb += specular * color.a; }\n"

inline const std::vector<StockEffect>& StockStyleEffects() {
  static const std::vector<StockEffect> kEffects = {
      {"basic",
       ORVIX_STOCK_COMMON
       "sampler2D Texture : register(s0);\n"
       "struct VSOut { float4 PositionPS : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; };\n"
       "struct VSOutTx { float4 PositionPS : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; float2 TexCoord : TEXCOORD0; };\n"
       "struct VSOutPixel { float4 PositionPS : POSITION; float4 PositionWS : TEXCOORD0; float3 NormalWS : TEXCOORD1; float4 Diffuse : COLOR0; };\n"
       "struct VSOutPixelTx { float4 PositionPS : POSITION; float2 TexCoord : TEXCOORD0; float4 PositionWS : TEXCOORD1; float3 NormalWS : TEXCOORD2; float4 Diffuse : COLOR0; };\n"
       "VSOut BasicVertex(float4 Position) { VSOut o; o.PositionPS = mul(Position, WorldViewProj);\n"
       "  o.Diffuse = DiffuseColor; o.Specular = float4(0, 0, 0, ComputeFogFactor(Position)); return o; }\n"
       "VSOutTx BasicVertexTx(float4 Position, float2 TexCoord) { VSOut v = BasicVertex(Position);\n"
       "  VSOutTx o; o.PositionPS = v.PositionPS; o.Diffuse = v.Diffuse; o.Specular = v.Specular; o.TexCoord = TexCoord; return o; }\n"
       "VSOut VSBasic(float4 Position : POSITION) { return BasicVertex(Position); }\n"
       "VSOut VSBasicNoFog(float4 Position : POSITION) { VSOut o; o.PositionPS = mul(Position, WorldViewProj);\n"
       "  o.Diffuse = DiffuseColor; o.Specular = 0; return o; }\n"
       "VSOut VSBasicVc(float4 Position : POSITION, float4 Color : COLOR0) { VSOut o = BasicVertex(Position); o.Diffuse *= Color; return o; }\n"
       "VSOutTx VSBasicTx(float4 Position : POSITION, float2 TexCoord : TEXCOORD0) { return BasicVertexTx(Position, TexCoord); }\n"
       "VSOutTx VSBasicTxVc(float4 Position : POSITION, float2 TexCoord : TEXCOORD0, float4 Color : COLOR0) {\n"
       "  VSOutTx o = BasicVertexTx(Position, TexCoord); o.Diffuse *= Color; return o; }\n"
       "VSOut LitVertex(float4 Position, float3 Normal, uniform int lights) { VSOut o;\n"
       "  float4 pos_ws = mul(Position, World); float3 eyeVector = normalize(EyePosition - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(Normal, WorldInverseTranspose)); ColorPair c = ComputeLights(eyeVector, worldNormal, lights);\n"
       "  o.PositionPS = mul(Position, WorldViewProj); o.Diffuse = float4(c.Diffuse, DiffuseColor.a);\n"
       "  o.Specular = float4(c.Specular, ComputeFogFactor(Position)); return o; }\n"
       "VSOut VSBasicVertexLighting(float4 Position : POSITION, float3 Normal : NORMAL) { return LitVertex(Position, Normal, 3); }\n"
       "VSOut VSBasicOneLight(float4 Position : POSITION, float3 Normal : NORMAL) { return LitVertex(Position, Normal, 1); }\n"
       "VSOut VSBasicVertexLightingVc(float4 Position : POSITION, float3 Normal : NORMAL, float4 Color : COLOR0) {\n"
       "  VSOut o = LitVertex(Position, Normal, 3); o.Diffuse *= Color; return o; }\n"
       "VSOutTx VSBasicVertexLightingTx(float4 Position : POSITION, float3 Normal : NORMAL, float2 TexCoord : TEXCOORD0) {\n"
       "  VSOut v = LitVertex(Position, Normal, 3); VSOutTx o; o.PositionPS = v.PositionPS; o.Diffuse = v.Diffuse;\n"
       "  o.Specular = v.Specular; o.TexCoord = TexCoord; return o; }\n"
       "VSOutPixel PixelLitVertex(float4 Position, float3 Normal) { VSOutPixel o;\n"
       "  o.PositionPS = mul(Position, WorldViewProj); o.PositionWS = float4(mul(Position, World).xyz, ComputeFogFactor(Position));\n"
       "  o.NormalWS = normalize(mul(Normal, WorldInverseTranspose)); o.Diffuse = float4(1, 1, 1, DiffuseColor.a); return o; }\n"
       "VSOutPixel VSBasicPixelLighting(float4 Position : POSITION, float3 Normal : NORMAL) { return PixelLitVertex(Position, Normal); }\n"
       "VSOutPixel VSBasicPixelLightingVc(float4 Position : POSITION, float3 Normal : NORMAL, float4 Color : COLOR0) {\n"
       "  VSOutPixel o = PixelLitVertex(Position, Normal); o.Diffuse.rgb = Color.rgb; o.Diffuse.a *= Color.a; return o; }\n"
       "VSOutPixelTx VSBasicPixelLightingTx(float4 Position : POSITION, float3 Normal : NORMAL, float2 TexCoord : TEXCOORD0) {\n"
       "  VSOutPixel v = PixelLitVertex(Position, Normal); VSOutPixelTx o; o.PositionPS = v.PositionPS;\n"
       "  o.PositionWS = v.PositionWS; o.NormalWS = v.NormalWS; o.Diffuse = v.Diffuse; o.TexCoord = TexCoord; return o; }\n"
       "float4 PSBasic(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 { float4 color = Diffuse; ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSBasicNoFog(float4 Diffuse : COLOR0) : COLOR0 { return Diffuse; }\n"
       "float4 PSBasicTx(float4 Diffuse : COLOR0, float4 Specular : COLOR1, float2 TexCoord : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSBasicTxNoFog(float4 Diffuse : COLOR0, float2 TexCoord : TEXCOORD0) : COLOR0 { return tex2D(Texture, TexCoord) * Diffuse; }\n"
       "float4 PSBasicVertexLighting(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = Diffuse; AddSpecular(color, Specular.rgb); ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSBasicVertexLightingTx(float4 Diffuse : COLOR0, float4 Specular : COLOR1, float2 TexCoord : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddSpecular(color, Specular.rgb); ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSBasicPixelLighting(float4 PositionWS : TEXCOORD0, float3 NormalWS : TEXCOORD1, float4 Diffuse : COLOR0) : COLOR0 {\n"
       "  float4 color = Diffuse; float3 eyeVector = normalize(EyePosition - PositionWS.xyz); float3 worldNormal = normalize(NormalWS);\n"
       "  ColorPair lit = ComputeLights(eyeVector, worldNormal, 3); color.rgb *= lit.Diffuse; AddSpecular(color, lit.Specular);\n"
       "  ApplyFog(color, PositionWS.w); return color; }\n"
       "float4 PSBasicVertexLightingNoFog(float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = Diffuse; AddSpecular(color, Specular.rgb); return color; }\n"
       "float4 PSBasicPixelLightingNoFog(float4 PositionWS : TEXCOORD0, float3 NormalWS : TEXCOORD1, float4 Diffuse : COLOR0) : COLOR0 {\n"
       "  float4 color = Diffuse; ColorPair lit = ComputeLights(normalize(EyePosition - PositionWS.xyz), normalize(NormalWS), 3);\n"
       "  color.rgb *= lit.Diffuse; AddSpecular(color, lit.Specular); return color; }\n"
       "float4 PSBasicPixelLightingTx(float2 TexCoord : TEXCOORD0, float4 PositionWS : TEXCOORD1, float3 NormalWS : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  float3 eyeVector = normalize(EyePosition - PositionWS.xyz); ColorPair lit = ComputeLights(eyeVector, normalize(NormalWS), 3);\n"
       "  color.rgb *= lit.Diffuse; AddSpecular(color, lit.Specular); ApplyFog(color, PositionWS.w); return color; }\n",
       {{"VSBasic", true}, {"VSBasicNoFog", true}, {"VSBasicVc", true}, {"VSBasicTx", true}, {"VSBasicTxVc", true},
        {"VSBasicVertexLighting", true}, {"VSBasicOneLight", true}, {"VSBasicVertexLightingVc", true},
        {"VSBasicVertexLightingTx", true}, {"VSBasicPixelLighting", true}, {"VSBasicPixelLightingVc", true}, {"VSBasicPixelLightingTx", true},
        {"PSBasic", false}, {"PSBasicNoFog", false}, {"PSBasicTx", false}, {"PSBasicTxNoFog", false},
        {"PSBasicVertexLighting", false}, {"PSBasicVertexLightingTx", false}, {"PSBasicVertexLightingNoFog", false},
        {"PSBasicPixelLighting", false}, {"PSBasicPixelLightingNoFog", false},
        {"PSBasicPixelLightingTx", false}}},
      {"skinned",
       ORVIX_STOCK_COMMON
       "float4x3 Bones[72] : register(c28); sampler2D Texture : register(s0);\n"
       "struct VSIn { float4 Position : POSITION; float3 Normal : NORMAL; float2 TexCoord : TEXCOORD0; int4 Indices : BLENDINDICES0;\n"
       "  float4 Weights : BLENDWEIGHT0; };\n"
       "struct VSOut { float4 PositionPS : POSITION; float2 TexCoord : TEXCOORD0; float4 Diffuse : COLOR0; float4 Specular : COLOR1; };\n"
       "struct VSOutPixel { float4 PositionPS : POSITION; float2 TexCoord : TEXCOORD0; float4 PositionWS : TEXCOORD1;\n"
       "  float3 NormalWS : TEXCOORD2; float4 Diffuse : COLOR0; };\n"
       "void Skin(inout VSIn vin, uniform int boneCount) { float4x3 skinning = 0;\n"
       "  [unroll] for (int i = 0; i < boneCount; i++) skinning += Bones[vin.Indices[i]] * vin.Weights[i];\n"
       "  vin.Position.xyz = mul(vin.Position, skinning); vin.Normal = mul(vin.Normal, (float3x3)skinning); }\n"
       "VSOut SkinnedVertexLighting(VSIn vin, uniform int boneCount) { Skin(vin, boneCount); VSOut o;\n"
       "  float4 pos_ws = mul(vin.Position, World); float3 eyeVector = normalize(EyePosition - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(vin.Normal, WorldInverseTranspose)); ColorPair c = ComputeLights(eyeVector, worldNormal, 3);\n"
       "  o.PositionPS = mul(vin.Position, WorldViewProj); o.Diffuse = float4(c.Diffuse, DiffuseColor.a);\n"
       "  o.Specular = float4(c.Specular, ComputeFogFactor(vin.Position)); o.TexCoord = vin.TexCoord; return o; }\n"
       "VSOut VSSkinnedVertexLightingOneBone(VSIn vin) { return SkinnedVertexLighting(vin, 1); }\n"
       "VSOut VSSkinnedVertexLightingTwoBones(VSIn vin) { return SkinnedVertexLighting(vin, 2); }\n"
       "VSOut VSSkinnedVertexLightingFourBones(VSIn vin) { return SkinnedVertexLighting(vin, 4); }\n"
       "VSOutPixel SkinnedPixelLighting(VSIn vin, uniform int boneCount) { Skin(vin, boneCount); VSOutPixel o;\n"
       "  o.PositionPS = mul(vin.Position, WorldViewProj); o.PositionWS = float4(mul(vin.Position, World).xyz, ComputeFogFactor(vin.Position));\n"
       "  o.NormalWS = normalize(mul(vin.Normal, WorldInverseTranspose)); o.Diffuse = float4(1, 1, 1, DiffuseColor.a);\n"
       "  o.TexCoord = vin.TexCoord; return o; }\n"
       "VSOutPixel VSSkinnedPixelLightingOneBone(VSIn vin) { return SkinnedPixelLighting(vin, 1); }\n"
       "VSOutPixel VSSkinnedPixelLightingTwoBones(VSIn vin) { return SkinnedPixelLighting(vin, 2); }\n"
       "VSOutPixel VSSkinnedPixelLightingFourBones(VSIn vin) { return SkinnedPixelLighting(vin, 4); }\n"
       "float4 PSSkinnedVertexLighting(float2 TexCoord : TEXCOORD0, float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddSpecular(color, Specular.rgb); ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSSkinnedVertexLightingNoFog(float2 TexCoord : TEXCOORD0, float4 Diffuse : COLOR0, float4 Specular : COLOR1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, TexCoord) * Diffuse; AddSpecular(color, Specular.rgb); return color; }\n"
       "VSOut VSSkinnedOneLightFourBones(VSIn vin) { Skin(vin, 4); VSOut o; float3 n = normalize(mul(vin.Normal, WorldInverseTranspose));\n"
       "  ColorPair c = ComputeLights(normalize(EyePosition - mul(vin.Position, World).xyz), n, 1);\n"
       "  o.PositionPS = mul(vin.Position, WorldViewProj); o.Diffuse = float4(c.Diffuse, DiffuseColor.a);\n"
       "  o.Specular = float4(c.Specular, ComputeFogFactor(vin.Position)); o.TexCoord = vin.TexCoord; return o; }\n"
       "float4 PSSkinnedPixelLightingNoFog(float2 TexCoord : TEXCOORD0, float4 PositionWS : TEXCOORD1, float3 NormalWS : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  ColorPair lit = ComputeLights(normalize(EyePosition - PositionWS.xyz), normalize(NormalWS), 3);\n"
       "  color.rgb *= lit.Diffuse; AddSpecular(color, lit.Specular); return color; }\n"
       "float4 PSSkinnedPixelLighting(float2 TexCoord : TEXCOORD0, float4 PositionWS : TEXCOORD1, float3 NormalWS : TEXCOORD2,\n"
       "  float4 Diffuse : COLOR0) : COLOR0 { float4 color = tex2D(Texture, TexCoord) * Diffuse;\n"
       "  float3 eyeVector = normalize(EyePosition - PositionWS.xyz); ColorPair lit = ComputeLights(eyeVector, normalize(NormalWS), 3);\n"
       "  color.rgb *= lit.Diffuse; AddSpecular(color, lit.Specular); ApplyFog(color, PositionWS.w); return color; }\n",
       {{"VSSkinnedVertexLightingOneBone", true}, {"VSSkinnedVertexLightingTwoBones", true},
        {"VSSkinnedVertexLightingFourBones", true}, {"VSSkinnedPixelLightingOneBone", true},
        {"VSSkinnedPixelLightingTwoBones", true}, {"VSSkinnedPixelLightingFourBones", true},
        {"VSSkinnedOneLightFourBones", true}, {"PSSkinnedVertexLighting", false}, {"PSSkinnedVertexLightingNoFog", false},
        {"PSSkinnedPixelLighting", false}, {"PSSkinnedPixelLightingNoFog", false}}},
      {"normal map",
       ORVIX_STOCK_COMMON
       "sampler2D Texture : register(s0); sampler2D NormalTexture : register(s1); sampler2D SpecularTexture : register(s2);\n"
       "struct VSOut { float4 PositionPS : POSITION; float2 TexCoord : TEXCOORD0; float4 PositionWS : TEXCOORD1;\n"
       "  float3 NormalWS : TEXCOORD2; float3 TangentWS : TEXCOORD3; float4 Diffuse : COLOR0; };\n"
       "VSOut NormalVertex(float4 Position, float3 Normal, float4 Tangent, float2 TexCoord) { VSOut o; o.PositionPS = mul(Position, WorldViewProj);\n"
       "  o.PositionWS = float4(mul(Position, World).xyz, ComputeFogFactor(Position));\n"
       "  o.NormalWS = normalize(mul(Normal, WorldInverseTranspose)); o.TangentWS = normalize(mul(Tangent.xyz, (float3x3)World));\n"
       "  o.Diffuse = float4(1, 1, 1, DiffuseColor.a); o.TexCoord = TexCoord; return o; }\n"
       "VSOut VSNormalPixelLightingTx(float4 Position : POSITION, float3 Normal : NORMAL, float4 Tangent : TANGENT,\n"
       "  float2 TexCoord : TEXCOORD0) { return NormalVertex(Position, Normal, Tangent, TexCoord); }\n"
       "VSOut VSNormalPixelLightingTxVc(float4 Position : POSITION, float3 Normal : NORMAL, float4 Tangent : TANGENT,\n"
       "  float2 TexCoord : TEXCOORD0, float4 Color : COLOR0) { VSOut o = NormalVertex(Position, Normal, Tangent, TexCoord);\n"
       "  o.Diffuse.rgb = Color.rgb; o.Diffuse.a = Color.a * DiffuseColor.a; return o; }\n"
       "float3 SampleNormal(float2 uv, float3 normal, float3 tangent) {\n"
       "  float3 binormal = cross(normal, tangent); float3 sampled = 2 * tex2D(NormalTexture, uv).xyz - 1;\n"
       "  float3x3 tangentToWorld; tangentToWorld[0] = tangent; tangentToWorld[1] = binormal; tangentToWorld[2] = normal;\n"
       "  return normalize(mul(sampled, tangentToWorld)); }\n"
       "float4 NormalLit(float2 uv, float4 PositionWS, float3 NormalWS, float3 TangentWS, float4 Diffuse, uniform bool fog,\n"
       "  uniform bool spec) { float3 normal = SampleNormal(uv, normalize(NormalWS), normalize(TangentWS));\n"
       "  float4 color = tex2D(Texture, uv) * Diffuse; float3 eyeVector = normalize(EyePosition - PositionWS.xyz);\n"
       "  ColorPair lit = ComputeLights(eyeVector, normal, 3); color.rgb *= lit.Diffuse;\n"
       "  if (spec) AddSpecular(color, lit.Specular * tex2D(SpecularTexture, uv).rgb); else AddSpecular(color, lit.Specular);\n"
       "  if (fog) ApplyFog(color, PositionWS.w); return color; }\n"
       "float4 PSNormalPixelLightingTx(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return NormalLit(uv, p, n, t, d, true, false); }\n"
       "float4 PSNormalPixelLightingTxNoFog(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return NormalLit(uv, p, n, t, d, false, false); }\n"
       "float4 PSNormalPixelLightingTxSpec(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2, float3 t : TEXCOORD3,\n"
       "  float4 d : COLOR0) : COLOR0 { return NormalLit(uv, p, n, t, d, true, true); }\n"
       "float4 PSNormalPixelLightingTxSpecNoFog(float2 uv : TEXCOORD0, float4 p : TEXCOORD1, float3 n : TEXCOORD2,\n"
       "  float3 t : TEXCOORD3, float4 d : COLOR0) : COLOR0 { return NormalLit(uv, p, n, t, d, false, true); }\n",
       {{"VSNormalPixelLightingTx", true}, {"VSNormalPixelLightingTxVc", true}, {"PSNormalPixelLightingTx", false},
        {"PSNormalPixelLightingTxNoFog", false}, {"PSNormalPixelLightingTxSpec", false},
        {"PSNormalPixelLightingTxSpecNoFog", false}}},
      {"environment map",
       ORVIX_STOCK_COMMON
       "float3 EnvironmentMapSpecular : register(c60); float FresnelFactor : register(c61); float EnvironmentMapAmount : register(c62);\n"
       "sampler2D Texture : register(s0); samplerCUBE EnvironmentMap : register(s1);\n"
       "struct VSOut { float4 PositionPS : POSITION; float2 TexCoord : TEXCOORD0; float3 EnvCoord : TEXCOORD1; float4 Diffuse : COLOR0;\n"
       "  float4 Specular : COLOR1; };\n"
       "float ComputeFresnelFactor(float3 eyeVector, float3 worldNormal) { float viewAngle = dot(eyeVector, worldNormal);\n"
       "  return pow(max(1 - abs(viewAngle), 0), FresnelFactor) * EnvironmentMapAmount; }\n"
       "VSOut EnvMap(float4 Position, float3 Normal, float2 TexCoord, uniform int lights, uniform bool fresnel) { VSOut o;\n"
       "  float4 pos_ws = mul(Position, World); float3 eyeVector = normalize(EyePosition - pos_ws.xyz);\n"
       "  float3 worldNormal = normalize(mul(Normal, WorldInverseTranspose)); ColorPair c = ComputeLights(eyeVector, worldNormal, lights);\n"
       "  o.PositionPS = mul(Position, WorldViewProj); o.Diffuse = float4(c.Diffuse, DiffuseColor.a);\n"
       "  o.Specular.rgb = fresnel ? ComputeFresnelFactor(eyeVector, worldNormal) : EnvironmentMapAmount;\n"
       "  o.Specular.a = ComputeFogFactor(Position); o.TexCoord = TexCoord; o.EnvCoord = reflect(-eyeVector, worldNormal); return o; }\n"
       "VSOut VSEnvMap(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return EnvMap(p, n, uv, 3, false); }\n"
       "VSOut VSEnvMapFresnel(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return EnvMap(p, n, uv, 3, true); }\n"
       "VSOut VSEnvMapOneLight(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return EnvMap(p, n, uv, 1, false); }\n"
       "VSOut VSEnvMapOneLightFresnel(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { return EnvMap(p, n, uv, 1, true); }\n"
       "float4 EnvLit(float2 uv, float3 env, float4 Diffuse, float4 Specular, uniform bool fog, uniform bool spec) {\n"
       "  float4 color = tex2D(Texture, uv) * Diffuse; float4 envmap = texCUBE(EnvironmentMap, env) * color.a;\n"
       "  color.rgb = lerp(color.rgb, envmap.rgb, Specular.rgb); if (spec) color.rgb += EnvironmentMapSpecular * envmap.a;\n"
       "  if (fog) ApplyFog(color, Specular.w); return color; }\n"
       "float4 PSEnvMap(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return EnvLit(uv, e, d, s, true, false); }\n"
       "float4 PSEnvMapNoFog(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return EnvLit(uv, e, d, s, false, false); }\n"
       "float4 PSEnvMapSpecular(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return EnvLit(uv, e, d, s, true, true); }\n"
       "float4 PSEnvMapSpecularNoFog(float2 uv : TEXCOORD0, float3 e : TEXCOORD1, float4 d : COLOR0, float4 s : COLOR1) : COLOR0 { return EnvLit(uv, e, d, s, false, true); }\n",
       {{"VSEnvMap", true}, {"VSEnvMapFresnel", true}, {"VSEnvMapOneLight", true}, {"VSEnvMapOneLightFresnel", true},
        {"PSEnvMap", false}, {"PSEnvMapNoFog", false}, {"PSEnvMapSpecular", false}, {"PSEnvMapSpecularNoFog", false}}},
      {"dual texture and alpha test",
       ORVIX_STOCK_COMMON
       "float4 AlphaTest : register(c62); sampler2D Texture : register(s0); sampler2D Texture2 : register(s1);\n"
       "struct VSOut { float4 PositionPS : POSITION; float4 Diffuse : COLOR0; float4 Specular : COLOR1; float2 TexCoord : TEXCOORD0;\n"
       "  float2 TexCoord2 : TEXCOORD1; };\n"
       "VSOut DualVertex(float4 p, float2 uv, float2 uv2) { VSOut o;\n"
       "  o.PositionPS = mul(p, WorldViewProj); o.Diffuse = DiffuseColor; o.Specular = float4(0, 0, 0, ComputeFogFactor(p));\n"
       "  o.TexCoord = uv; o.TexCoord2 = uv2; return o; }\n"
       "VSOut VSDualTexture(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) { return DualVertex(p, uv, uv2); }\n"
       "VSOut VSDualTextureNoFog(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) { VSOut o = DualVertex(p, uv, uv2);\n"
       "  o.Specular = 0; return o; }\n"
       "VSOut VSDualTextureVc(float4 p : POSITION, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1, float4 c : COLOR0) {\n"
       "  VSOut o = DualVertex(p, uv, uv2); o.Diffuse *= c; return o; }\n"
       "float4 PSDualTexture(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv); float4 overlay = tex2D(Texture2, uv2); color.rgb *= 2; color *= overlay * d;\n"
       "  ApplyFog(color, s.w); return color; }\n"
       "float4 PSDualTextureNoFog(float4 d : COLOR0, float2 uv : TEXCOORD0, float2 uv2 : TEXCOORD1) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv); color.rgb *= 2; return color * tex2D(Texture2, uv2) * d; }\n"
       "float4 PSAlphaTestLtGt(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((color.a < AlphaTest.x) ? AlphaTest.z : AlphaTest.w);\n"
       "  ApplyFog(color, s.w); return color; }\n"
       "float4 PSAlphaTestLtGtNoFog(float4 d : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((color.a < AlphaTest.x) ? AlphaTest.z : AlphaTest.w); return color; }\n"
       "float4 PSAlphaTestEqNe(float4 d : COLOR0, float4 s : COLOR1, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((abs(color.a - AlphaTest.x) < AlphaTest.y) ? AlphaTest.z : AlphaTest.w);\n"
       "  ApplyFog(color, s.w); return color; }\n"
       "float4 PSAlphaTestEqNeNoFog(float4 d : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 color = tex2D(Texture, uv) * d; clip((abs(color.a - AlphaTest.x) < AlphaTest.y) ? AlphaTest.z : AlphaTest.w);\n"
       "  return color; }\n",
       {{"VSDualTexture", true}, {"VSDualTextureNoFog", true}, {"VSDualTextureVc", true}, {"PSDualTexture", false},
        {"PSDualTextureNoFog", false}, {"PSAlphaTestLtGt", false}, {"PSAlphaTestLtGtNoFog", false},
        {"PSAlphaTestEqNe", false}, {"PSAlphaTestEqNeNoFog", false}}},
      {"post-process and point lights",
       "sampler2D Scene : register(s0); sampler2D Bloom : register(s1);\n"
       "float BloomThreshold : register(c0); float BloomIntensity : register(c1); float BaseIntensity : register(c2);\n"
       "float BloomSaturation : register(c3); float BaseSaturation : register(c4);\n"
       "float2 SampleOffsets[15] : register(c8); float SampleWeights[15] : register(c24);\n"
       "float4x4 WorldViewProj : register(c40); float4x4 World : register(c44);\n"
       "float4 LightPosition[4] : register(c48); float4 LightColor[4] : register(c52); float4 LightKinds : register(c56);\n"
       "float4 AdjustSaturation(float4 color, float saturation) { float grey = dot(color.rgb, float3(0.3, 0.59, 0.11));\n"
       "  return lerp(grey, color, saturation); }\n"
       "float4 PSBloomExtract(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv);\n"
       "  return saturate((c - BloomThreshold) / (1 - BloomThreshold)); }\n"
       "float4 PSGaussianBlur(float2 uv : TEXCOORD0) : COLOR0 { float4 c = 0;\n"
       "  for (int i = 0; i < 15; i++) c += tex2D(Scene, uv + SampleOffsets[i]) * SampleWeights[i]; return c; }\n"
       "float4 PSBloomCombine(float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 bloom = AdjustSaturation(tex2D(Bloom, uv), BloomSaturation) * BloomIntensity;\n"
       "  float4 base = AdjustSaturation(tex2D(Scene, uv), BaseSaturation) * BaseIntensity;\n"
       "  base *= (1 - saturate(bloom)); return base + bloom; }\n"
       "struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 light : COLOR0; };\n"
       "VSOut VSPointLights(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) { VSOut o;\n"
       "  o.pos = mul(p, WorldViewProj); o.uv = uv; float3 wp = mul(p, World).xyz; float3 wn = normalize(mul(n, (float3x3)World));\n"
       "  float4 sum = 0;\n"
       "  for (int i = 0; i < 4; i++) { float3 l = LightPosition[i].xyz - wp; float d = length(l); float att = 1;\n"
       "    int kind = (int)(i == 0 ? LightKinds.x : i == 1 ? LightKinds.y : i == 2 ? LightKinds.z : LightKinds.w);\n"
       "    if (kind == 0) att = 1; else if (kind == 1) att = saturate(1 - d / LightPosition[i].w);\n"
       "    else if (kind == 2) att = 1 / (1 + d * d); else att = 0;\n"
       "    sum += LightColor[i] * saturate(dot(wn, l / d)) * att; }\n"
       "  o.light = sum; return o; }\n"
       "float4 PSPointLights(float2 uv : TEXCOORD0, float4 light : COLOR0) : COLOR0 { return tex2D(Scene, uv) * light; }\n"
       "struct VSQuad { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "VSQuad VSPostProcess(float4 p : POSITION, float2 uv : TEXCOORD0) { VSQuad o; o.pos = p; o.uv = uv; return o; }\n"
       "float4 PSBlurHorizontal(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv) * SampleWeights[0];\n"
       "  [unroll] for (int i = 1; i < 7; i++) { float2 o = float2(SampleOffsets[i].x, 0);\n"
       "    c += (tex2D(Scene, uv + o) + tex2D(Scene, uv - o)) * SampleWeights[i]; } return c; }\n"
       "float4 PSColorGrade(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv);\n"
       "  float3x3 grade = float3x3(LightColor[0].rgb, LightColor[1].rgb, LightColor[2].rgb);\n"
       "  c.rgb = mul(c.rgb, grade) + LightColor[3].rgb; return c; }\n"
       "float4 PSSepia(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Scene, uv); float grey = dot(c.rgb, float3(0.3, 0.59, 0.11));\n"
       "  int band = grey > 0.5 ? 2 : grey > 0.25 ? 1 : 0; float3x3 tone = 0; tone[0] = float3(1.07, 0.74, 0.43);\n"
       "  tone[1] = float3(0.9, 0.7, 0.5); tone[2] = grey; return float4(mul(float3(grey, band * 0.5, 1), tone), c.a); }\n",
       {{"PSBloomExtract", false}, {"PSGaussianBlur", false}, {"PSBloomCombine", false}, {"VSPointLights", true},
        {"PSPointLights", false}, {"VSPostProcess", true}, {"PSBlurHorizontal", false}, {"PSColorGrade", false},
        {"PSSepia", false}}},
  };
  return kEffects;
}

#undef ORVIX_STOCK_COMMON

}  // namespace orvix::test
