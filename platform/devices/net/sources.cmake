# The NICs: this folder's sources in HostFwDevices. libslirp (--nic user) is loaded when a user NIC
# is asked for, by its shared object's name (FW_SLIRP_SONAME): linked in, it brought glib and PCRE
# into every start of hostfw. Its header needs nothing of glib, so no pkg-config: its .pc file
# would ask for glib's development files.
find_library(FW_SLIRP_LIBRARY slirp REQUIRED)
get_filename_component(slirp_file ${FW_SLIRP_LIBRARY} REALPATH)
get_filename_component(slirp_file ${slirp_file} NAME)
if(NOT slirp_file MATCHES "^(libslirp\\.so\\.[0-9]+)")
  message(FATAL_ERROR "${FW_SLIRP_LIBRARY} (${slirp_file}) names no libslirp.so.N to load at run time")
endif()
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NetBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetNic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetSlirp.cpp
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/NetSlirp.cpp PROPERTIES
  COMPILE_DEFINITIONS FW_SLIRP_SONAME="${CMAKE_MATCH_1}")
target_link_libraries(HostFwDevices PUBLIC ${CMAKE_DL_LIBS})
