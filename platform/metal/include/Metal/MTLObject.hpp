// The label that most objects of the graphics API carry.
#pragma once

#include "Foundation/Foundation.hpp"

namespace MTL {

class Device;

class LabelledObject : public NS::Object {
 public:
  NS::String* label() const { return label_; }
  void setLabel(const NS::String* label);

 protected:
  LabelledObject() = default;
  ~LabelledObject() override;

 private:
  NS::String* label_ = nullptr;
};

}  // namespace MTL
