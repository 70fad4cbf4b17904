# Lumbrin, the form display engine: a boot-service driver.
fw_image(Lumbrin KIND driver
  SOURCES
    Lumbrin.cpp
  LIBS FwDisplay)
