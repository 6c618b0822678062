# Generation of a program's registration unit from the TARN_GUEST_ macros of its sources
# (gen_registration.py next to this file).
#
#   tarn_add_registration(<target>
#       [APP_NAME <name>]       # defines <name>_RegisterFunctions; default tarnbrumo
#       [OUTPUT_DIR <dir>]      # default ${CMAKE_CURRENT_BINARY_DIR}/<target>_registration
#       [EXPORT]                # exports the unit's symbols from the program (a dynamic-symbol list)
#       [SOURCES <file>...]     # sources to scan
#       [TARGETS <library>...]) # libraries whose sources are scanned too
#
# Adds <dir>/<name>_register.cpp to <target>, and a target <target>_registration that only
# generates it. Libraries marked with the property TARN_REGISTERS_ROUTINES (platform libraries
# whose routines the game reaches through guest pointers) are scanned too wherever <target> or one
# of the TARGETS links them, directly or through other libraries: link them before this call. Every program that links registered routines needs exactly one such unit. The
# unit is regenerated whenever a scanned source changes and rewritten only when the
# registrations change, so that an ordinary edit of a source rebuilds nothing more.

function(tarn_add_registration target)
  cmake_parse_arguments(R "EXPORT" "APP_NAME;OUTPUT_DIR" "SOURCES;TARGETS" ${ARGN})
  if(NOT R_APP_NAME)
    set(R_APP_NAME tarnbrumo)
  endif()
  if(NOT R_OUTPUT_DIR)
    set(R_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${target}_registration)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gen_registration.py)

  # The marked libraries among everything linked.
  set(walked)
  set(pending ${target} ${R_TARGETS})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST walked)
      continue()
    endif()
    list(APPEND walked ${current})
    get_target_property(marked ${current} TARN_REGISTERS_ROUTINES)
    if(marked AND NOT current STREQUAL target)
      list(APPEND R_TARGETS ${current})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES R_TARGETS)

  set(scanned)
  foreach(source IN LISTS R_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND scanned ${source})
  endforeach()
  foreach(library IN LISTS R_TARGETS)
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(library_dir ${library} SOURCE_DIR)
    foreach(source IN LISTS library_sources)
      if(source MATCHES "\\$<")
        continue()  # a generator expression: nothing to read at configure time
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${library_dir})
      list(APPEND scanned ${source})
    endforeach()
  endforeach()
  list(FILTER scanned INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(REMOVE_DUPLICATES scanned)
  foreach(source IN LISTS scanned)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
    if(generated)
      list(REMOVE_ITEM scanned ${source})  # generated units, this one among them
    endif()
  endforeach()

  set(unit ${R_OUTPUT_DIR}/${R_APP_NAME}_register.cpp)
  set(source_list ${R_OUTPUT_DIR}/${target}_sources.txt)
  list(JOIN scanned "\n" source_lines)
  file(CONFIGURE OUTPUT ${source_list} CONTENT "${source_lines}\n" @ONLY)  # rewritten only on change

  add_custom_command(
    OUTPUT ${unit}
    COMMAND ${Python3_EXECUTABLE} ${generator} --app-name ${R_APP_NAME} --output ${unit} --sources-file ${source_list}
    DEPENDS ${generator} ${source_list} ${scanned}
    COMMENT "Generating the registration unit of ${target}"
    VERBATIM)
  add_custom_target(${target}_registration DEPENDS ${unit})
  target_sources(${target} PRIVATE ${unit})

  if(R_EXPORT)
    set(dynamic_list ${R_OUTPUT_DIR}/${R_APP_NAME}.dynamic-list)
    file(CONFIGURE OUTPUT ${dynamic_list}
         CONTENT "{\n  PPCImageConfig;\n  PPCFuncMappings;\n  ${R_APP_NAME}_RegisterFunctions;\n  __imp__sub_*;\n};\n"
         @ONLY)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      target_link_options(${target} INTERFACE "LINKER:--dynamic-list=${dynamic_list}")
    else()
      target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${dynamic_list}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dynamic_list})
    endif()
  endif()
endfunction()
