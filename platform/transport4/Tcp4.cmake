# TCP4 of the Transport4 image (included by this folder's CMakeLists.txt):
#   FwTcpCore  the protocol-independent TCP engine over lwIP (TcpCore.h), for TCP4 and TCP6
#   FwTcp4     TCP4's service binding and protocol over Dovrik's IP4 children (Tcp4Service.h)
fw_library(FwTcpCore
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TcpCore.cpp
  LIBS FwLwip FwLwipPort FwBase FwDebug)

fw_library(FwTcp4
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Tcp4Service.cpp
  LIBS FwTcpCore FwLwip FwNetLib FwDevicePath FwUefiLib FwBase FwDebug)

fw_test(Tcp4Test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/Tcp4Test.cpp
  LIBS FwTcp4 FwTcpCore FwLwip FwLwipPort FwNetLib FwDevicePath FwUefiLib FwPrint FwBase FwDebug HostFwDevices HostFwCore
  COST 20)

# The test application of TCP4's network cases, both targets.
fw_image(Tcp4Probe KIND application
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/probe/Tcp4Probe.cpp
  LIBS FwTcp4 FwTcpCore FwLwip FwLwipPort FwNetLib FwDevicePath FwUefiLib FwPrint)
