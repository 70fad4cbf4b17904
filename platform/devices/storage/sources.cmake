# Host directories and disk images: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BlockDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostVolume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PartitionTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageInstall.cpp
)
