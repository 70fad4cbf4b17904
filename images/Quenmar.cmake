# Quenmar, the iSCSI initiator: a boot-service driver with its own copy of the network library, and
# the HII libraries its configuration form is built with.
fw_image(Quenmar KIND driver
  SOURCES
    Quenmar.cpp
  LIBS FwIScsi FwNetLib FwHiiOpCode FwHiiPackages FwHiiConfig FwHiiUtility)
