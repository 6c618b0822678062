# The type registry's resource marks mark game objects; its small classes stand on the interface
# framework's bases; its cards read meshes of the scene area.
tarn_game_area(types tarngame_core tarngame_render tarngame_objects tarngame_ui tarngame_scene)
