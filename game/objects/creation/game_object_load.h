// The creation routine of game objects (registered type 0x1C2F): reads an object's serialized
// record at the object directory's cursors, files it in the world controller's lists and hands
// each block of its type word to the reader of its part.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kGameObjectLoadKind = 0x1C2F;

// Serialized type bits that template mode clears before the type word is applied.
inline constexpr uint32_t kTemplateClearedBits = 0x157EADF8;
// State-flag bit of a record that is not created.
inline constexpr uint16_t kStateNotCreated = 0x8000;
// Serialized load-flag bit (GameObject::flags11): the owner is bound by id.
inline constexpr uint8_t kOwnerById = 0x02;
// Serialized load-flag bit: the object's lighting record follows its render object's block.
inline constexpr uint8_t kCarriesLighting = 0x04;

// The new object, or 0; type_word_out (a guest address, 0 for none) gets its final type word.
uint32_t GameObjectLoad(uint32_t creation_argument, uint32_t type_word_out);
// Binds the object's owner link (offset 24) to owner_id.
void OwnerLinkBind(uint32_t object, uint32_t creation_argument, uint32_t owner_id);

}  // namespace tarn::objects
