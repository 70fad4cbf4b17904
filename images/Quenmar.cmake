# Quenmar, the iSCSI initiator: a boot-service driver with its own copy of the network library.
fw_image(Quenmar KIND driver
  SOURCES
    Quenmar.cpp
  LIBS FwIScsi FwNetLib)
