# Unicode collation: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Collation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CollationInstall.cpp
)
