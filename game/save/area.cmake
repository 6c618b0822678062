# The save data writes the progress block (the script globals) and the world state (the character
# side's snapshot), presents frames and feeds sound loading while the device selector is open.
tarn_game_area(save tarngame_core tarngame_script tarngame_characters tarngame_render tarngame_sound tarngame_app)
