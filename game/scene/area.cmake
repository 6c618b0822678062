# Meshes lock their vertex buffers and set the render resources' quantisation.
# The particle code takes the batch-source lock of the start-up locks.
tarn_game_area(scene tarngame_core tarngame_math tarngame_render tarngame_app)
