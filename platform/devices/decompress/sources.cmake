# The Decompress protocol: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Decompress.cpp
)
