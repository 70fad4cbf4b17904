# The device-path protocols: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevicePathProtocols.cpp
)
# Built on the firmware device-path library.
target_link_libraries(HostFwDevices PUBLIC FwDevicePath)

