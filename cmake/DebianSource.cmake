# Third-party sources from Debian's source packages, fetched at configure time (none of them is
# committed):
#
#   fw_debian_source(<package> VERSION <upstream version> ORIG <orig tarball> SHA256 <hash>
#                    TOP <folder inside the tarball> OUT <variable>)
#
# downloads the package with apt-get from the Debian mirror the machine's own apt configuration
# names (a private list file and list directory, so the system's lists stay as they are), keeps
# the upstream tarball in FW_SOURCE_CACHE (shared by the build trees beside this one, so host,
# sanitizer, AArch64 and fuzz trees fetch once), checks its hash and unpacks it under this build
# tree: <variable> is the unpacked folder. The hash pins the upstream release whatever Debian
# revision the mirror carries.

# build/<tree> share build/sources; a build tree elsewhere keeps its own.
get_filename_component(FW_BUILD_PARENT ${CMAKE_BINARY_DIR} DIRECTORY)
if(FW_BUILD_PARENT MATCHES "^${CMAKE_SOURCE_DIR}/")
  set(FW_SOURCE_CACHE_DEFAULT ${FW_BUILD_PARENT}/sources)
else()
  set(FW_SOURCE_CACHE_DEFAULT ${CMAKE_BINARY_DIR}/sources-cache)
endif()
set(FW_SOURCE_CACHE ${FW_SOURCE_CACHE_DEFAULT} CACHE PATH
    "Where Debian source packages are kept once downloaded (shared between build trees)")

# The first Debian archive mirror of the apt configuration (deb822 .sources files, then the
# one-line format of sources.list), without the security archive.
function(fw_debian_mirror out)
  file(GLOB stanza_files /etc/apt/sources.list.d/*.sources)
  foreach(file ${stanza_files})
    file(STRINGS ${file} lines REGEX "^[ \t]*URIs:")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*URIs:[ \t]*" "" uris "${line}")
      string(REPLACE " " ";" uris "${uris}")
      foreach(uri ${uris})
        if(uri MATCHES "^https?://" AND NOT uri MATCHES "security")
          set(${out} ${uri} PARENT_SCOPE)
          return()
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(GLOB list_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  foreach(file ${list_files})
    file(STRINGS ${file} lines REGEX "^[ \t]*deb(-src)?[ \t]")
    foreach(line ${lines})
      string(REGEX REPLACE "\\[[^]]*\\]" "" line "${line}")
      string(REGEX MATCH "https?://[^ \t]+" uri "${line}")
      if(uri AND NOT uri MATCHES "security")
        set(${out} ${uri} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(fw_debian_source package)
  cmake_parse_arguments(ARG "" "VERSION;ORIG;SHA256;TOP;OUT" "" ${ARGN})
  set(cache ${FW_SOURCE_CACHE})
  set(tarball ${cache}/${ARG_ORIG})
  file(MAKE_DIRECTORY ${cache})
  # Trees configured side by side (make check) take turns.
  file(LOCK ${cache}/.lock GUARD FUNCTION TIMEOUT 600)

  set(have FALSE)
  if(EXISTS ${tarball})
    file(SHA256 ${tarball} hash)
    if(hash STREQUAL ARG_SHA256)
      set(have TRUE)
    else()
      file(REMOVE ${tarball})
    endif()
  endif()

  if(NOT have)
    set(help "Put ${ARG_ORIG} (SHA-256 ${ARG_SHA256}) into ${cache} by hand to build without the network.")
    find_program(FW_APT_GET apt-get)
    if(NOT FW_APT_GET)
      message(FATAL_ERROR "${package} ${ARG_VERSION} comes from Debian's source package, and this machine has no apt-get. ${help}")
    endif()
    fw_debian_mirror(mirror)
    if(NOT mirror)
      message(FATAL_ERROR "${package} ${ARG_VERSION} comes from Debian's source package, and no Debian mirror was found in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list. ${help}")
    endif()
    set(apt ${cache}/apt)
    file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial ${apt}/download)
    file(WRITE ${apt}/sources.list
      "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror} bookworm main\n")
    set(options -q -o Dir::Etc::SourceList=${apt}/sources.list -o Dir::Etc::SourceParts=/dev/null
                -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache)
    message(STATUS "Fetching ${package} ${ARG_VERSION} from Debian's source package (${mirror})")
    execute_process(COMMAND ${FW_APT_GET} ${options} update
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
    if(NOT failed)
      execute_process(COMMAND ${FW_APT_GET} ${options} source --download-only ${package}
        WORKING_DIRECTORY ${apt}/download
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
    endif()
    set(fetched ${apt}/download/${ARG_ORIG})
    if(failed OR NOT EXISTS ${fetched})
      message(FATAL_ERROR "Could not fetch ${package} ${ARG_VERSION} from Debian's source package through ${mirror} (apt-get source ${package}):\n${output}\n${help}")
    endif()
    file(SHA256 ${fetched} hash)
    if(NOT hash STREQUAL ARG_SHA256)
      message(FATAL_ERROR "${fetched} has SHA-256 ${hash}, not the ${ARG_SHA256} this build expects.")
    endif()
    file(RENAME ${fetched} ${tarball})
    # The package lists (20 MB) are of no further use.
    file(REMOVE_RECURSE ${apt})
  endif()

  # Unpacked once per build tree, again when the tarball changes.
  set(unpacked ${CMAKE_BINARY_DIR}/sources/${package})
  set(stamp ${unpacked}/.sha256)
  set(current "")
  if(EXISTS ${stamp})
    file(READ ${stamp} current)
  endif()
  if(NOT current STREQUAL ARG_SHA256 OR NOT EXISTS ${unpacked}/${ARG_TOP})
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${unpacked})
    if(NOT EXISTS ${unpacked}/${ARG_TOP})
      message(FATAL_ERROR "${tarball} holds no ${ARG_TOP}.")
    endif()
    file(WRITE ${stamp} ${ARG_SHA256})
  endif()
  set(${ARG_OUT} ${unpacked}/${ARG_TOP} PARENT_SCOPE)
endfunction()
