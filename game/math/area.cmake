# The curves keep their data in the game heap and grow their arrays through the render resources'
# and the scene renderer's array routines; the object accessors work through the object services.
tarn_game_area(math tarngame_core tarngame_render tarngame_scene tarngame_objects)
