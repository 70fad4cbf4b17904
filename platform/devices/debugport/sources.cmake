# The debug port: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DebugPortInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pl011.cpp
)
