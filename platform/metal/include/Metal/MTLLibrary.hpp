// Libraries made from shading-language source. The source cannot be compiled here: a library keeps
// it, finds its entry points (functions qualified vertex, fragment or kernel) and hands them out by
// name; argument encoders are laid out from the argument structs the source declares.
#pragma once

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {

class Buffer;
class SamplerState;
class Texture;

class CompileOptions : public NS::Referencing<CompileOptions> {
 public:
  static CompileOptions* alloc();
  CompileOptions* init() { return this; }

 private:
  CompileOptions() = default;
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
