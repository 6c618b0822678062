# Meshes lock their vertex buffers and set the render resources' quantisation; the mesh group
# builder tests game objects through the object services. Its test of a linked record's variant
# (the physics interface) resolves in the programs that run the builder, which link the
# application and with it the physics area: linking that area here would pull the application
# into every program of the core services.
tarn_game_area(scene tarngame_core tarngame_math tarngame_render tarngame_objects)
