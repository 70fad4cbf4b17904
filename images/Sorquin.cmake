# Sorquin, the VLAN configuration driver: a boot-service driver.
fw_image(Sorquin KIND driver
  SOURCES
    Sorquin.cpp
  LIBS FwVlan)
