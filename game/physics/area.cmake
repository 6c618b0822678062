# The physics interface over the kit stand-in: the posting routines read game objects' records,
# and objects are made through the object services and entered into the world; their text meshes
# are render resources.
tarn_game_area(physics tarngame_core tarngame_math tarngame_objects tarngame_app tarngame_render
               tarngame_scene orvixphysics)
