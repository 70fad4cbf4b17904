# The console: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleInstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlainText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminalIo.cpp
)
