// Value types and enumerations of the graphics API, with the platform's numbers.
#pragma once

#include <cstdint>

#include "Foundation/Foundation.hpp"
#include "Metal/MTLPixelFormat.hpp"

namespace MTL {

// Supplies the small value structs and the enumerations that callers pass to the graphics objects.
// The structs are plain aggregates without default values or checks, built with braces or, for
// some, a static Make helper, and copied by value. Every enumerator has an explicit number, so
// reordering lines is harmless while renumbering breaks agreement with the platform. Sets of flags
// are integer aliases paired with an unnamed enumeration, which lets values be combined with | and
// passed on without a cast.
struct Origin {
  static Origin Make(NS::UInteger x, NS::UInteger y, NS::UInteger z) { return Origin{x, y, z}; }
  NS::UInteger x;
  NS::UInteger y;
  NS::UInteger z;
};

struct Size {
  static Size Make(NS::UInteger width, NS::UInteger height, NS::UInteger depth) {
    return Size{width, height, depth};
  }
  NS::UInteger width;
  NS::UInteger height;
  NS::UInteger depth;
};

struct Region {
  static Region Make2D(NS::UInteger x, NS::UInteger y, NS::UInteger width, NS::UInteger height) {
    // The depth is 1 and not 0, because the texel count is the product of all three sizes: 64 * 32
    // * 1 = 2048, whereas a depth of 0 would make the region empty.
    return Region{Origin{x, y, 0}, Size{width, height, 1}};
  }
  static Region Make3D(NS::UInteger x, NS::UInteger y, NS::UInteger z, NS::UInteger width,
                       NS::UInteger height, NS::UInteger depth) {
    return Region{Origin{x, y, z}, Size{width, height, depth}};
  }
  Origin origin;
  Size size;
};

// Fields are doubles, so a viewport may start at a fraction of a pixel or at a negative position,
// which the unsigned ScissorRect cannot express.
struct Viewport {
  double originX;
  double originY;
  double width;
  double height;
  double znear;
  double zfar;
};

// Counted in whole pixels. Metal requires the rectangle to lie inside the render target: on a
// target 800 wide, x = 700 leaves room for a width of at most 100.
struct ScissorRect {
  NS::UInteger x;
  NS::UInteger y;
  NS::UInteger width;
  NS::UInteger height;
};

struct ClearColor {
  static ClearColor Make(double red, double green, double blue, double alpha) {
    return ClearColor{red, green, blue, alpha};
  }
  double red;
  double green;
  double blue;
  double alpha;
};

// An object of this size has to start at a multiple of align, so a placement is rounded up first:
// with align 256, offset 1000 moves to 1024.
struct SizeAndAlign {
  NS::UInteger size;
  NS::UInteger align;
};

enum StorageMode : NS::UInteger {
  StorageModeShared = 0,
  StorageModeManaged = 1,
  StorageModePrivate = 2,
  StorageModeMemoryless = 3,
};

enum CPUCacheMode : NS::UInteger {
  CPUCacheModeDefaultCache = 0,
  CPUCacheModeWriteCombined = 1,
};

enum HazardTrackingMode : NS::UInteger {
  HazardTrackingModeDefault = 0,
  HazardTrackingModeUntracked = 1,
  HazardTrackingModeTracked = 2,
};

// Resource options pack the CPU cache mode (bits 0-3), storage mode (bits 4-7) and hazard
// tracking mode (bits 8-11).
using ResourceOptions = NS::UInteger;
inline constexpr NS::UInteger ResourceCPUCacheModeShift = 0;
// To unpack a mode, shift right and keep four bits. The word 529 is 0x211, so (529 >> 4) & 15 = 33
// & 15 = 1, managed storage.
inline constexpr NS::UInteger ResourceStorageModeShift = 4;
inline constexpr NS::UInteger ResourceHazardTrackingModeShift = 8;
// Shared storage and the default modes are zero and leave no bit set, so testing for them with &
// cannot succeed; extract the field and compare it. The modes inside a field are numbers, not
// flags, so combine at most one from each group.
enum : ResourceOptions {
  ResourceCPUCacheModeDefaultCache = 0,
  ResourceCPUCacheModeWriteCombined = 1,
  ResourceStorageModeShared = 0,
  ResourceStorageModeManaged = 1 << 4,
  ResourceStorageModePrivate = 2 << 4,
  ResourceStorageModeMemoryless = 3 << 4,
  ResourceHazardTrackingModeDefault = 0,
  ResourceHazardTrackingModeUntracked = 1 << 8,
  ResourceHazardTrackingModeTracked = 2 << 8,
};

using ResourceUsage = NS::UInteger;
enum : ResourceUsage {
  ResourceUsageRead = 1,
  ResourceUsageWrite = 2,
};

// Related types are not always neighbours: multisample is 4 but its array form is 8. Compare with
// named values and not with ranges.
enum TextureType : NS::UInteger {
  TextureType1D = 0,
  TextureType1DArray = 1,
  TextureType2D = 2,
  TextureType2DArray = 3,
  TextureType2DMultisample = 4,
  TextureTypeCube = 5,
  TextureTypeCubeArray = 6,
  TextureType3D = 7,
  TextureType2DMultisampleArray = 8,
  TextureTypeTextureBuffer = 9,
};

using TextureUsage = NS::UInteger;
// Flags combine by |, so a texture both sampled and rendered to has 1 | 4 = 5. Unknown is zero and
// must be tested by equality.
enum : TextureUsage {
  TextureUsageUnknown = 0,
  TextureUsageShaderRead = 1,
  TextureUsageShaderWrite = 2,
  TextureUsageRenderTarget = 4,
  TextureUsagePixelFormatView = 0x10,
};

enum TextureSwizzle : uint8_t {
  TextureSwizzleZero = 0,
  TextureSwizzleOne = 1,
  TextureSwizzleRed = 2,
  TextureSwizzleGreen = 3,
  TextureSwizzleBlue = 4,
  TextureSwizzleAlpha = 5,
};

// Each field names the source for one output channel. Make(Red, Red, Red, One) shows a
// single-channel texel of 0.5 as the opaque gray (0.5, 0.5, 0.5, 1).
struct TextureSwizzleChannels {
  static TextureSwizzleChannels Make(TextureSwizzle r, TextureSwizzle g, TextureSwizzle b,
                                     TextureSwizzle a) {
    return TextureSwizzleChannels{r, g, b, a};
  }
  static TextureSwizzleChannels Default() {
    return Make(TextureSwizzleRed, TextureSwizzleGreen, TextureSwizzleBlue, TextureSwizzleAlpha);
  }
  TextureSwizzle red;
  TextureSwizzle green;
  TextureSwizzle blue;
  TextureSwizzle alpha;
};

// Load keeps the earlier contents and Clear fills with the clear color or value. DontCare leaves
// the contents undefined, so it suits only passes that overwrite every pixel they later use.
enum LoadAction : NS::UInteger {
  LoadActionDontCare = 0,
  LoadActionLoad = 1,
  LoadActionClear = 2,
};

enum StoreAction : NS::UInteger {
  StoreActionDontCare = 0,
  StoreActionStore = 1,
};

enum PrimitiveType : NS::UInteger {
  PrimitiveTypePoint = 0,
  PrimitiveTypeLine = 1,
  PrimitiveTypeLineStrip = 2,
  PrimitiveTypeTriangle = 3,
  PrimitiveTypeTriangleStrip = 4,
};

// The values are codes, not byte sizes. The size is 2 << value, that is 2 or 4 bytes, so 100
// indices take 200 or 400 bytes.
enum IndexType : NS::UInteger {
  IndexTypeUInt16 = 0,
  IndexTypeUInt32 = 1,
};

enum CullMode : NS::UInteger {
  CullModeNone = 0,
  CullModeFront = 1,
  CullModeBack = 2,
};

// Names the vertex order that counts as front-facing, and so decides which triangles CullMode
// removes.
enum Winding : NS::UInteger {
  WindingClockwise = 0,
  WindingCounterClockwise = 1,
};

enum TriangleFillMode : NS::UInteger {
  TriangleFillModeFill = 0,
  TriangleFillModeLines = 1,
};

enum DepthClipMode : NS::UInteger {
  DepthClipModeClip = 0,
  DepthClipModeClamp = 1,
};

// The numbers act as bits: 1 for less, 2 for equal, 4 for greater. LessEqual is 1 | 2 = 3,
// NotEqual is 1 | 4 = 5 and Always is all three, 7.
enum CompareFunction : NS::UInteger {
  CompareFunctionNever = 0,
  CompareFunctionLess = 1,
  CompareFunctionEqual = 2,
  CompareFunctionLessEqual = 3,
  CompareFunctionGreater = 4,
  CompareFunctionNotEqual = 5,
  CompareFunctionGreaterEqual = 6,
  CompareFunctionAlways = 7,
};

// Clamp and wrap differ only at the ends of the range: incrementing an 8-bit 255 stays at 255 with
// clamp and becomes 0 with wrap.
enum StencilOperation : NS::UInteger {
  StencilOperationKeep = 0,
  StencilOperationZero = 1,
  StencilOperationReplace = 2,
  StencilOperationIncrementClamp = 3,
  StencilOperationDecrementClamp = 4,
  StencilOperationInvert = 5,
  StencilOperationIncrementWrap = 6,
  StencilOperationDecrementWrap = 7,
};

enum BlendFactor : NS::UInteger {
  BlendFactorZero = 0,
  BlendFactorOne = 1,
  BlendFactorSourceColor = 2,
  BlendFactorOneMinusSourceColor = 3,
  BlendFactorSourceAlpha = 4,
  BlendFactorOneMinusSourceAlpha = 5,
  BlendFactorDestinationColor = 6,
  BlendFactorOneMinusDestinationColor = 7,
  BlendFactorDestinationAlpha = 8,
  BlendFactorOneMinusDestinationAlpha = 9,
  // For color this factor is the smaller of source alpha and one minus destination alpha: with 0.7
  // and 0.6 it is min(0.7, 0.4) = 0.4. For alpha it is 1.
  BlendFactorSourceAlphaSaturated = 10,
  BlendFactorBlendColor = 11,
  BlendFactorOneMinusBlendColor = 12,
  BlendFactorBlendAlpha = 13,
  BlendFactorOneMinusBlendAlpha = 14,
};

// Subtract takes destination from source and ReverseSubtract takes source from destination. Min
// and Max compare the unscaled colors and ignore the blend factors.
enum BlendOperation : NS::UInteger {
  BlendOperationAdd = 0,
  BlendOperationSubtract = 1,
  BlendOperationReverseSubtract = 2,
  BlendOperationMin = 3,
  BlendOperationMax = 4,
};

using ColorWriteMask = NS::UInteger;
// The bits run from alpha up to red, the reverse of the usual channel order. Writing color without
// alpha is 8 | 4 | 2 = 14.
enum : ColorWriteMask {
  ColorWriteMaskNone = 0,
  ColorWriteMaskAlpha = 1,
  ColorWriteMaskBlue = 2,
  ColorWriteMaskGreen = 4,
  ColorWriteMaskRed = 8,
  ColorWriteMaskAll = 15,
};

enum SamplerMinMagFilter : NS::UInteger {
  SamplerMinMagFilterNearest = 0,
  SamplerMinMagFilterLinear = 1,
};

enum SamplerMipFilter : NS::UInteger {
  SamplerMipFilterNotMipmapped = 0,
  SamplerMipFilterNearest = 1,
  SamplerMipFilterLinear = 2,
};

enum SamplerAddressMode : NS::UInteger {
  SamplerAddressModeClampToEdge = 0,
  SamplerAddressModeMirrorClampToEdge = 1,
  SamplerAddressModeRepeat = 2,
  SamplerAddressModeMirrorRepeat = 3,
  SamplerAddressModeClampToZero = 4,
  SamplerAddressModeClampToBorderColor = 5,
};

enum SamplerBorderColor : NS::UInteger {
  SamplerBorderColorTransparentBlack = 0,
  SamplerBorderColorOpaqueBlack = 1,
  SamplerBorderColorOpaqueWhite = 2,
};

// The numbers identify formats and say nothing about size: UChar4Normalized takes 4 bytes and maps
// 255 to 1.0, while Float2 takes 8.
enum VertexFormat : NS::UInteger {
  VertexFormatInvalid = 0,
  VertexFormatUChar4Normalized = 9,
  VertexFormatFloat2 = 29,
};

enum VertexStepFunction : NS::UInteger {
  VertexStepFunctionConstant = 0,
  VertexStepFunctionPerVertex = 1,
  VertexStepFunctionPerInstance = 2,
};

enum TessellationPartitionMode : NS::UInteger {
  TessellationPartitionModePow2 = 0,
  TessellationPartitionModeInteger = 1,
  TessellationPartitionModeFractionalOdd = 2,
  TessellationPartitionModeFractionalEven = 3,
};

enum TessellationFactorStepFunction : NS::UInteger {
  TessellationFactorStepFunctionConstant = 0,
  TessellationFactorStepFunctionPerPatch = 1,
  TessellationFactorStepFunctionPerInstance = 2,
  TessellationFactorStepFunctionPerPatchAndPerInstance = 3,
};

enum TessellationControlPointIndexType : NS::UInteger {
  TessellationControlPointIndexTypeNone = 0,
  TessellationControlPointIndexTypeUInt16 = 1,
  TessellationControlPointIndexTypeUInt32 = 2,
};

// Numbering starts at 1, so a zeroed value names no function type.
enum FunctionType : NS::UInteger {
  FunctionTypeVertex = 1,
  FunctionTypeFragment = 2,
  FunctionTypeKernel = 3,
};

// Values follow a command buffer's progress, and the two final states come last, so status >=
// Completed means finished, whether with success or with an error.
enum CommandBufferStatus : NS::UInteger {
  CommandBufferStatusNotEnqueued = 0,
  CommandBufferStatusEnqueued = 1,
  CommandBufferStatusCommitted = 2,
  CommandBufferStatusScheduled = 3,
  CommandBufferStatusCompleted = 4,
  CommandBufferStatusError = 5,
};

enum HeapType : NS::Integer {
  HeapTypeAutomatic = 0,
};

// The thousands separate the series and the remainder is the family number, so Apple7 is 1000 + 7.
// The listed numbers have gaps, and ordering means something only within one series.
enum GPUFamily : NS::Integer {
  GPUFamilyApple3 = 1003,
  GPUFamilyApple4 = 1004,
  GPUFamilyApple6 = 1006,
  GPUFamilyApple7 = 1007,
  GPUFamilyApple8 = 1008,
  GPUFamilyApple9 = 1009,
  GPUFamilyApple10 = 1010,
  GPUFamilyMac2 = 2002,
  GPUFamilyCommon3 = 3003,
  GPUFamilyMetal3 = 5001,
};

// The value is one less than the tier in the name, so compare with the enumerators and not with a
// literal tier number.
enum ArgumentBuffersTier : NS::UInteger {
  ArgumentBuffersTier1 = 0,
  ArgumentBuffersTier2 = 1,
};

enum CaptureDestination : NS::Integer {
  CaptureDestinationDeveloperTools = 1,
  CaptureDestinationGPUTraceDocument = 2,
};

}  // namespace MTL
