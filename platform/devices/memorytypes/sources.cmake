# The memory-type information of the boot path: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MemoryTypes.cpp
)
