# The HOB list, DXE services, SMBIOS and ACPI: this folder's sources in HostFwDevices.
target_sources(HostFwDevices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Acpi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AcpiDefault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DxeServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HobList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Smbios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmbiosDefault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmbiosProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TablesInstall.cpp
)

# The built-in ACPI tables, embedded from data/acpi/.
set(HOSTFW_ACPI_DEFAULT_DIR ${CMAKE_CURRENT_LIST_DIR}/data/acpi)
file(GLOB HOSTFW_ACPI_DEFAULT_FILES CONFIGURE_DEPENDS ${HOSTFW_ACPI_DEFAULT_DIR}/*.dat)
set(HOSTFW_ACPI_DEFAULT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/AcpiDefaultFiles.cpp)
add_custom_command(
  OUTPUT ${HOSTFW_ACPI_DEFAULT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${HOSTFW_ACPI_DEFAULT_DIR} -DOUTPUT=${HOSTFW_ACPI_DEFAULT_SOURCE}
          -DSYMBOL=kAcpiDefaultFiles -P ${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake
  DEPENDS ${HOSTFW_ACPI_DEFAULT_FILES} ${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake
  VERBATIM)
target_sources(HostFwDevices PRIVATE ${HOSTFW_ACPI_DEFAULT_SOURCE})
