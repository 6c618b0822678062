# The natives act on the script VM's current object through the object services and the world.
tarn_game_area(natives tarngame_math tarngame_script tarngame_app tarngame_objects tarngame_physics)
