# The NICs: this folder's sources in HostFwDevices, and libslirp for --nic user (its header
# needs nothing of glib, so no pkg-config: its .pc file would ask for glib's development files).
find_library(FW_SLIRP_LIBRARY slirp REQUIRED)
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NetBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetNic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetSlirp.cpp
)
target_link_libraries(HostFwDevices PUBLIC ${FW_SLIRP_LIBRARY})
