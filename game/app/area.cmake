# Entering an object into the world updates it through the object accessors.
tarn_game_area(app tarngame_core tarngame_math)
