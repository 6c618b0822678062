# The curves keep their data in the game heap and grow their arrays through the render resources'
# and the scene renderer's array routines.
tarn_game_area(math tarngame_core tarngame_render tarngame_scene)
