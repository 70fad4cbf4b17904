# Talvane, the front-page application: the boot manager's menu.
fw_image(Talvane KIND application
  SOURCES
    Talvane.cpp
  LIBS FwSetup FwBootManager FwHii FwUefiLib FwDevicePath FwPrint)
