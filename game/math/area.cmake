# Bit sets and curve resources live in the game heap and the object registry.
tarn_game_area(math tarngame_core)
