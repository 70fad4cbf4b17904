# The firmware volume the suite's drivers load from: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareVolume.cpp
)
