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
