# The HII database and its protocols: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HiiConfigKeyword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiConfigRouting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiConfigString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiImagePackageList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiKeyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiPackages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HiiStringBlocks.cpp
)
