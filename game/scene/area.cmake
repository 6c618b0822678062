# Meshes lock their vertex buffers and set the render resources' quantisation.
tarn_game_area(scene tarngame_core tarngame_math tarngame_render tarngame_physics)
