# Meshes lock their vertex buffers and set the render resources' quantisation. The particle update
# queries the physics scene, but the physics area lies above this one (it links it): programs that
# update particles link tarngame_physics themselves.
tarn_game_area(scene tarngame_core tarngame_math tarngame_render)
