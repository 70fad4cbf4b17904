# The simple pointer: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PointerInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PointerStates.cpp
)
