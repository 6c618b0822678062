# Entering an object into the world updates it through the object accessors; the start-up tables
# and the script runtime's objects reach the areas whose globals and records they build; the job
# threads clear their value of the render frame arena's thread slot; the view slots keep their
# records through the physics interface, the world colours are set through the scene passes, and
# the world's area pass hands objects to the area records; the start-up creates the save manager;
# the native table's build list names the natives.
tarn_game_area(app tarngame_core tarngame_math tarngame_script tarngame_sound tarngame_objects tarngame_render
               tarngame_input tarngame_characters tarngame_scene tarngame_physics tarngame_areas tarngame_save
               tarngame_natives)
