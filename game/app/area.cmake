# Entering an object into the world updates it through the object accessors; the job threads clear
# their value of the render frame arena's thread slot.
tarn_game_area(app tarngame_core tarngame_math tarngame_characters)
