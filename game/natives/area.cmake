# The natives act on the script VM's current object through the object services and the world, and on
# the interface through the element owner.
tarn_game_area(natives tarngame_math tarngame_script tarngame_app tarngame_objects tarngame_physics tarngame_sound tarngame_ui
               tarngame_render tarngame_core)
