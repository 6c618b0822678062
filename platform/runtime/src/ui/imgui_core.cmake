# Dear ImGui's core from Debian's archive, linked whole into the runtime, which exports it: every
# user of the dialog layer shares the runtime's one ImGui context. The archive also holds back ends
# for other platforms, which stay out.
pkg_check_modules(IMGUI REQUIRED imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)  # ImGui's font rasteriser
find_library(IMGUI_ARCHIVE NAMES libimgui.a HINTS ${IMGUI_LIBRARY_DIRS} REQUIRED)
set(imgui_core_objects imgui.o imgui_draw.o imgui_tables.o imgui_widgets.o imgui_stdlib.o)
set(imgui_core_dir ${CMAKE_CURRENT_BINARY_DIR}/imgui_core)
set(imgui_core_archive ${imgui_core_dir}/libimgui_core.a)
add_custom_command(
  OUTPUT ${imgui_core_archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${imgui_core_dir}
  COMMAND ${CMAKE_COMMAND} -E chdir ${imgui_core_dir} ${CMAKE_AR} x ${IMGUI_ARCHIVE} ${imgui_core_objects}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${imgui_core_archive}
  COMMAND ${CMAKE_COMMAND} -E chdir ${imgui_core_dir} ${CMAKE_AR} rcs ${imgui_core_archive} ${imgui_core_objects}
  DEPENDS ${IMGUI_ARCHIVE}
  COMMENT "Extracting Dear ImGui's core"
  VERBATIM)
add_custom_target(imgui_core_extract DEPENDS ${imgui_core_archive})
add_library(imgui_core STATIC IMPORTED)
set_target_properties(imgui_core PROPERTIES IMPORTED_LOCATION ${imgui_core_archive})
add_dependencies(orvixruntime imgui_core_extract)
target_link_libraries(orvixruntime PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,imgui_core>" PkgConfig::STB)
target_include_directories(orvixruntime SYSTEM PUBLIC ${IMGUI_INCLUDE_DIRS})
