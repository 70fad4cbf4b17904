# Kelvath, the PCD driver: a boot-service driver, with the suite's DXE database beside it as
# Kelvath.raw, the raw section of its firmware file.
fw_image(Kelvath KIND driver
  SOURCES
    Kelvath.cpp
  LIBS FwPcd FwHiiUtility FwUefiLib FwPrint)

fw_pcd_database(KelvathDatabase
  SOURCE ${CMAKE_SOURCE_DIR}/pcd/SuiteDatabase.pcd
  DXE ${FW_IMAGE_DIR}/Kelvath.raw)
add_dependencies(Kelvath KelvathDatabase)
if(TARGET Kelvath-qemu)
  # The QEMU copy of the image gets its database beside it too.
  add_dependencies(Kelvath-qemu KelvathDatabase)
  add_custom_command(TARGET Kelvath-qemu POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${FW_IMAGE_DIR}/Kelvath.raw ${FW_IMAGE_DIR}-qemu/Kelvath.raw
    VERBATIM)
endif()
