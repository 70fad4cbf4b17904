# The PCI bus model and its root bridge: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PciBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PciDefault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RootBridgeIo.cpp
)
