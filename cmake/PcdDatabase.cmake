# PCD database images generated at build time from a description (tools/PcdDatabase.py).
#
#   fw_pcd_database(Target SOURCE file.pcd [DXE out.raw] [PEI out.pei])
#
# Adds the custom target Target that writes the DXE database section (with its SKU delta records)
# to DXE and the PEI database (with its own) to PEI; Target depends on the description and the tool.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(FW_PCD_DATABASE_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/PcdDatabase.py)

function(fw_pcd_database target)
  cmake_parse_arguments(ARG "" "SOURCE;DXE;PEI" "" ${ARGN})
  if(NOT ARG_SOURCE OR NOT (ARG_DXE OR ARG_PEI))
    message(FATAL_ERROR "fw_pcd_database(${target}): SOURCE and DXE or PEI are required")
  endif()
  get_filename_component(input ${ARG_SOURCE} ABSOLUTE)
  set(outputs "")
  set(options "")
  if(ARG_DXE)
    list(APPEND outputs ${ARG_DXE})
    list(APPEND options --dxe ${ARG_DXE})
  endif()
  if(ARG_PEI)
    list(APPEND outputs ${ARG_PEI})
    list(APPEND options --pei ${ARG_PEI})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} -B ${FW_PCD_DATABASE_TOOL} ${options} ${input}
    DEPENDS ${input} ${FW_PCD_DATABASE_TOOL}
    COMMENT "PCD database ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
