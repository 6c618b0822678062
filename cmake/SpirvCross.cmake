# SPIRV-Cross's MSL back end from Debian's static C++ libraries (the MSL compiler builds on the
# GLSL one, which builds on the core), as the target orvix_spirv_cross_msl.
#
# ORVIX_SPIRV_CROSS_BUILD_STAMP is a 32-bit stamp of the libraries the MSL text comes from, so
# that cached text of another converter build is never taken for this one's. A changed library
# configures the project again.
if(TARGET orvix_spirv_cross_msl)
  return()
endif()
find_package(spirv_cross_core CONFIG REQUIRED)
find_package(spirv_cross_glsl CONFIG REQUIRED)
find_package(spirv_cross_msl CONFIG REQUIRED)

set(_orvix_spirv_cross_digests "")
foreach(_library spirv-cross-core spirv-cross-glsl spirv-cross-msl)
  get_target_property(_location ${_library} IMPORTED_LOCATION_NONE)
  if(NOT _location)
    get_target_property(_location ${_library} LOCATION)
  endif()
  file(SHA256 ${_location} _digest)
  string(APPEND _orvix_spirv_cross_digests "${_digest}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_location})
endforeach()
string(SHA256 _orvix_spirv_cross_stamp "${_orvix_spirv_cross_digests}")
string(SUBSTRING "${_orvix_spirv_cross_stamp}" 0 8 _orvix_spirv_cross_stamp)

add_library(orvix_spirv_cross_msl INTERFACE)
target_link_libraries(orvix_spirv_cross_msl INTERFACE spirv-cross-msl spirv-cross-glsl spirv-cross-core)
target_compile_definitions(orvix_spirv_cross_msl INTERFACE
  ORVIX_SPIRV_CROSS_BUILD_STAMP=0x${_orvix_spirv_cross_stamp}u)
