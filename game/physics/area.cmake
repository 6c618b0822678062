# The physics interface makes objects through the object services and enters them into the world;
# their text meshes are render resources.
tarn_game_area(physics tarngame_core tarngame_math tarngame_objects tarngame_app tarngame_render tarngame_scene)
