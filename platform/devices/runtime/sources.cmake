# The runtime services: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FirstBoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Reset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RuntimeInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VariableFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Variables.cpp
)
