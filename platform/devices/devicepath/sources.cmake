# The device-path protocols are built on the firmware device-path library (included by
# platform/devices/CMakeLists.txt).
target_link_libraries(HostFwDevices PUBLIC FwDevicePath)
