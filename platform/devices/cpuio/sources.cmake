# The checked physical address space and the CPU I/O 2 protocol: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressSpace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CpuIo.cpp
)
