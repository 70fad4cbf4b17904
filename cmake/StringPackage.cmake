# String packages generated at build time from a component's .strings file.
#
#   fw_string_package(Target SOURCE file.strings [NAME Symbol] [IMAGE_PACKAGE_LIST Guid])
#
# Runs tools/StringPackage.py on the file and compiles its output into Target (a library or an
# image): the header <Symbol>.h of string ids (on Target's include path, public for libraries)
# and the package bytes `extern const UINT8 Symbol[]`, as HiiAddPackageList takes them. Symbol
# defaults to the file's base name, followed by "Strings" unless it ends so already.
#
# IMAGE_PACKAGE_LIST (images only, once per image) makes the image carry its whole package list:
# a package-list header with Guid (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx), the string packages and
# the end package, which the loader puts on the image's handle as the HII package list protocol.
# The header then also declares `Symbol##PackageListGuid`. A host image holds the list in the ELF
# section hostfw's loader reads (HII_IMAGE_SECTION_NAME of platform/devices/hii/Hii.h); an AArch64
# image in its PE/COFF resource section, as the resource of type "HII", checked after each link.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(FW_STRING_PACKAGE_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/StringPackage.py)
set(FW_IMAGE_HII_CHECK_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/ImageHiiResource.py)
# Must match HII_IMAGE_SECTION_NAME in platform/devices/hii/Hii.h.
set(FW_HOST_HII_SECTION .hostfw.hii)

function(fw_string_package target)
  cmake_parse_arguments(ARG "" "SOURCE;NAME;IMAGE_PACKAGE_LIST" "" ${ARGN})
  if(NOT ARG_SOURCE)
    message(FATAL_ERROR "fw_string_package(${target}): SOURCE is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "fw_string_package(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "fw_string_package(${target}): ${ARG_KEYWORDS_MISSING_VALUES} without a value")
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
  get_target_property(kind ${target} TYPE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.strings)
  set(header ${outdir}/${symbol}.h)
  set(source ${outdir}/${symbol}.cpp)
  set(outputs ${header} ${source})
  set(list_options "")
  set(resource "")
  if(DEFINED ARG_IMAGE_PACKAGE_LIST)
    set(hex "[0-9A-Fa-f]")
    set(guid_pattern "^${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}-${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}$")
    if(NOT ARG_IMAGE_PACKAGE_LIST MATCHES "${guid_pattern}")
      message(FATAL_ERROR "fw_string_package(${target}): IMAGE_PACKAGE_LIST '${ARG_IMAGE_PACKAGE_LIST}' is not a GUID "
                          "(xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)")
    endif()
    if(NOT (kind STREQUAL "MODULE_LIBRARY" OR kind STREQUAL "EXECUTABLE"))
      message(FATAL_ERROR "fw_string_package(${target}): IMAGE_PACKAGE_LIST needs an image (fw_image), not a ${kind}")
    endif()
    # A second list would lie after the first in the same section, where no loader looks.
    get_target_property(earlier ${target} FW_IMAGE_PACKAGE_LIST)
    if(earlier)
      message(FATAL_ERROR "fw_string_package(${target}): the image carries a package list already (${earlier})")
    endif()
    set_property(TARGET ${target} PROPERTY FW_IMAGE_PACKAGE_LIST ${ARG_SOURCE})
    list(APPEND list_options --package-list ${ARG_IMAGE_PACKAGE_LIST})
    if(FW_TARGET STREQUAL "aarch64")
      set(resource ${outdir}/${symbol}.res)
      list(APPEND outputs ${resource})
      list(APPEND list_options --resource ${resource})
    else()
      list(APPEND list_options --host-section ${FW_HOST_HII_SECTION})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${FW_STRING_PACKAGE_TOOL} --name ${symbol} --header ${header}
            --source ${source} ${list_options} ${input}
    DEPENDS ${input} ${FW_STRING_PACKAGE_TOOL}
    COMMENT "String package ${symbol} from ${ARG_SOURCE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  if(resource)
    # The linker takes the resource file as an input and builds the resource section from it.
    set_source_files_properties(${resource} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${resource})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} -B ${FW_IMAGE_HII_CHECK_TOOL} $<TARGET_FILE:${target}> --expect ${resource}
      VERBATIM)
  endif()
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY")
    target_include_directories(${target} PUBLIC ${outdir})
  else()
    target_include_directories(${target} PRIVATE ${outdir})
  endif()
endfunction()
