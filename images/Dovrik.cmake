# Dovrik, the IPv4 driver: a boot-service driver.
fw_image(Dovrik KIND driver
  SOURCES
    Dovrik.cpp
  LIBS FwIpv4)
