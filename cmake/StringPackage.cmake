# String packages generated at build time from a component's .strings file.
#
#   fw_string_package(Target SOURCE file.strings [NAME Symbol])
#
# Runs tools/StringPackage.py on the file and compiles its output into Target (a library or an
# image): the header <Symbol>.h of string ids (on Target's include path, public for libraries)
# and the package bytes `extern const UINT8 Symbol[]`, as HiiAddPackageList takes them. Symbol
# defaults to the file's base name, followed by "Strings" unless it ends so already.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(FW_STRING_PACKAGE_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/StringPackage.py)

function(fw_string_package target)
  cmake_parse_arguments(ARG "" "SOURCE;NAME" "" ${ARGN})
  if(NOT ARG_SOURCE)
    message(FATAL_ERROR "fw_string_package(${target}): SOURCE is required")
  endif()
  get_filename_component(input ${ARG_SOURCE} ABSOLUTE)
  if(ARG_NAME)
    set(symbol ${ARG_NAME})
  else()
    get_filename_component(symbol ${input} NAME_WE)
    if(NOT symbol MATCHES "Strings$")
      string(APPEND symbol Strings)
    endif()
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.strings)
  set(header ${outdir}/${symbol}.h)
  set(source ${outdir}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${Python3_EXECUTABLE} ${FW_STRING_PACKAGE_TOOL} --name ${symbol} --header ${header}
            --source ${source} ${input}
    DEPENDS ${input} ${FW_STRING_PACKAGE_TOOL}
    COMMENT "String package ${symbol} from ${ARG_SOURCE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY")
    target_include_directories(${target} PUBLIC ${outdir})
  else()
    target_include_directories(${target} PRIVATE ${outdir})
  endif()
endfunction()
