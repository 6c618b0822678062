// Libraries made from shading-language source. The source cannot be compiled here: a library keeps
// it with the options it was compiled with, finds its entry points (functions qualified vertex,
// fragment or kernel) and hands them out by name; argument encoders are laid out from the argument
// structs the source declares.
#pragma once

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {

class Buffer;
class SamplerState;
class Texture;

// Major version << 16 | minor version.
enum LanguageVersion : NS::UInteger {
  LanguageVersion1_0 = 0x10000,
  LanguageVersion1_1 = 0x10001,
  LanguageVersion1_2 = 0x10002,
  LanguageVersion2_0 = 0x20000,
  LanguageVersion2_1 = 0x20001,
  LanguageVersion2_2 = 0x20002,
  LanguageVersion2_3 = 0x20003,
  LanguageVersion2_4 = 0x20004,
  LanguageVersion3_0 = 0x30000,
  LanguageVersion3_1 = 0x30001,
  LanguageVersion3_2 = 0x30002,
};

class CompileOptions : public NS::Referencing<CompileOptions> {
 public:
  static CompileOptions* alloc();
  CompileOptions* init() { return this; }

  bool fastMathEnabled() const { return fast_math_enabled_; }
  void setFastMathEnabled(bool enabled) { fast_math_enabled_ = enabled; }
  LanguageVersion languageVersion() const { return language_version_; }
  void setLanguageVersion(LanguageVersion version) { language_version_ = version; }
  bool preserveInvariance() const { return preserve_invariance_; }
  void setPreserveInvariance(bool preserve) { preserve_invariance_ = preserve; }

 private:
  CompileOptions() = default;
  bool fast_math_enabled_ = true;
  LanguageVersion language_version_ = LanguageVersion3_2;
  bool preserve_invariance_ = false;
};

// Writes object references into an argument buffer, 8 bytes per entry ([[id(n)]] is entry n).
class ArgumentEncoder : public NS::Referencing<ArgumentEncoder, LabelledObject> {
 public:
  Device* device() const;
  NS::UInteger encodedLength() const;
  NS::UInteger alignment() const;
  void setArgumentBuffer(const Buffer* buffer, NS::UInteger offset);
  void setTexture(const Texture* texture, NS::UInteger index);
  void setSamplerState(const SamplerState* sampler, NS::UInteger index);
  void setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);

 protected:
  ArgumentEncoder() = default;
};

class Function : public NS::Referencing<Function, LabelledObject> {
 public:
  Device* device() const;
  NS::String* name() const;
  FunctionType functionType() const;
  // The encoder of the argument struct passed at [[buffer(index)]] (+1), or null when there is none.
  ArgumentEncoder* newArgumentEncoder(NS::UInteger bufferIndex);

 protected:
  Function() = default;
};

class Library : public NS::Referencing<Library, LabelledObject> {
 public:
  Device* device() const;
  // +1, or null when the source has no entry point of that name.
  Function* newFunction(const NS::String* name);
  NS::Array* functionNames() const;  // autoreleased array of strings

 protected:
  Library() = default;
};

}  // namespace MTL
