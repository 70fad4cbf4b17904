# The platform drivers (the driver model of every device's drivers): this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ComponentName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriverBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformDrivers.cpp
)
