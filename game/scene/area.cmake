# Meshes lock their vertex buffers and set the render resources' quantisation; the mesh group
# builder tests game objects through the object services. The particle update queries the physics
# scene and the builder tests a linked record's variant (the physics interface), but the physics
# area lies above this one (it links it): linking it here would pull the application into every
# program of the core services, so programs that update particles or build groups link
# tarngame_physics themselves. The scene draw pass ends with the interface frame.
tarn_game_area(scene tarngame_core tarngame_math tarngame_render tarngame_objects tarngame_ui)
