# Build rules shared by the host and aarch64 trees.
#
#   fw_library(Name SOURCES ... [LIBS ...])       firmware static library
#   fw_image(Name KIND application|driver SOURCES ... [LIBS ...])
#                                                 an image: images/<Name>.efi in the build tree
#   fw_test(Name SOURCES ... [LIBS ...])          a GoogleTest executable (host only)
#   fw_add_subdirectory(dir)                      adds dir when it has a CMakeLists.txt

set(FW_IMAGE_DIR ${CMAKE_BINARY_DIR}/images)
file(MAKE_DIRECTORY ${FW_IMAGE_DIR})

function(fw_add_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Sources named from the top of the tree in __FILE__ (assertions): compilers see either the
# absolute path or, through ccache's base_dir, the path relative to the build tree. ccache leaves
# prefix maps out of its hash; FW_FILE_PREFIX_MAPS keeps objects built with both maps apart from
# older cache entries built with one.
file(RELATIVE_PATH FW_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" FW_SOURCE_FROM_BUILD "${FW_SOURCE_FROM_BUILD}")
set(FW_COMMON_FLAGS
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  -fno-common -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${FW_SOURCE_FROM_BUILD}/=
  -DFW_FILE_PREFIX_MAPS=2)

# The host trees' test programs link the tree's libraries as shared libraries: each of the hundred
# programs, linking most of the tree, carried its own copy of the code (under the sanitizers, with
# their tables of every check: 40-50 MB a program). Images link the static libraries as everywhere
# (each image has globals of its own), and hostfw links statically as before.
if(FW_TARGET STREQUAL "host" AND NOT FW_FUZZ)
  set(FW_SHARED_LIBS_DEFAULT ON)
else()
  set(FW_SHARED_LIBS_DEFAULT OFF)
endif()
if(NOT DEFINED FW_SHARED_LIBS)   # -DFW_SHARED_LIBS=OFF links them statically as the images
  set(FW_SHARED_LIBS ${FW_SHARED_LIBS_DEFAULT})
endif()

if(FW_TARGET STREQUAL "aarch64")
  # A section per function and per object: the link (/opt:ref) drops what no image uses.
  set(FW_TARGET_FLAGS --target=aarch64-unknown-windows -mno-stack-arg-probe -ffunction-sections -fdata-sections -Werror=global-constructors -Werror=exit-time-destructors -fno-builtin-printf -Wno-microsoft-anon-tag -DFW_TARGET_AARCH64=1)
else()
  # Debug data stays in a .dwo file beside each object: the hundred test programs, each linking
  # most of the tree, no longer carry a copy of it each (and link faster); what the programs keep
  # (lines, addresses, name indexes) is compressed.
  add_compile_options(-gsplit-dwarf)
  add_link_options(-Wl,--compress-debug-sections=zlib)
  set(FW_TARGET_FLAGS -fPIC $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique> -DFW_TARGET_HOST=1)
  # An image exports its entry point alone. The libraries' symbols stay visible where the
  # programs link the libraries as shared libraries (below); images hide them still.
  set(FW_IMAGE_FLAGS -fvisibility=hidden -fvisibility-inlines-hidden)
  if(FW_SHARED_LIBS)
    # Calls inside a library are still bound and inlined as with hidden symbols.
    list(APPEND FW_TARGET_FLAGS -fno-semantic-interposition)
  else()
    list(APPEND FW_TARGET_FLAGS ${FW_IMAGE_FLAGS})
  endif()
  set(FW_HOST_FLAGS -DFW_TARGET_HOST=1)
  if(FW_SANITIZE)
    set(FW_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    list(APPEND FW_TARGET_FLAGS ${FW_SANITIZE_FLAGS})
    list(APPEND FW_HOST_FLAGS ${FW_SANITIZE_FLAGS})
    add_link_options(${FW_SANITIZE_FLAGS})
  endif()
endif()

# The debug port's MMIO base: the platform's PL011. Only the debug port (FwBase) and hostfw's
# model of the port see it; the AArch64 images for QEMU link FwDebugPortQemu (the virt board's UART,
# FW_QEMU_DEBUG_PORT_BASE) instead.
set(FW_DEBUG_PORT_BASE "0x1C0A0000" CACHE STRING "MMIO base of the PL011 debug port")
set(FW_QEMU_DEBUG_PORT_BASE "0x09000000")

# Firmware include roots: UEFI definitions and the tree itself (libraries by their folder).
set(FW_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})

function(fw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${FW_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${FW_COMMON_FLAGS} ${FW_TARGET_FLAGS})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# The libraries every image links: base routines and the debug log.
set(FW_IMAGE_BASE_LIBS FwBase FwDebug)

function(fw_image name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LIBS" ${ARGN})
  if(FW_TARGET STREQUAL "aarch64")
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_KIND STREQUAL "driver")
      set(subsystem efi_boot_service_driver)
      set(pe_subsystem IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER)
    else()
      set(subsystem efi_application)
      set(pe_subsystem IMAGE_SUBSYSTEM_EFI_APPLICATION)
    endif()
    set(link_flags "/subsystem:${subsystem} /entry:EfiMain /nodefaultlib /machine:arm64 /opt:ref /debug:none /merge:.rdata=.text")
    set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${FW_IMAGE_DIR} SUFFIX ".efi" LINK_FLAGS "${link_flags}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${FW_IMAGE_BASE_LIBS})
    # The same objects (and resources) linked once more for the QEMU virt board, whose UART is the
    # debug port there: images-qemu/<Name>.efi. FwDebugPortQemu comes first, so the linker takes the
    # debug port from it and never looks into FwBase's.
    add_executable(${name}-qemu $<TARGET_OBJECTS:${name}> $<TARGET_OBJECTS:FwImageEntry>
                   $<FILTER:$<TARGET_PROPERTY:${name},SOURCES>,INCLUDE,[.]res$>)
    set_target_properties(${name}-qemu PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${FW_IMAGE_DIR}-qemu OUTPUT_NAME ${name} SUFFIX ".efi" LINK_FLAGS "${link_flags}")
    target_link_libraries(${name}-qemu PRIVATE FwDebugPortQemu ${ARG_LIBS} ${FW_IMAGE_BASE_LIBS})
    # /nodefaultlib makes any symbol from outside our code a link error; this checks the result
    # is an AArch64 PE32+ image of its subsystem (llvm-readobj reads the headers). Static
    # constructors are refused at compile time (clang's -Werror=global-constructors): nothing
    # would run them.
    foreach(image ${name} ${name}-qemu)
      add_custom_command(TARGET ${image} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DREADOBJ=${FW_READOBJ} -DIMAGE=$<TARGET_FILE:${image}> -DSUBSYSTEM=${pe_subsystem}
                -P ${CMAKE_SOURCE_DIR}/cmake/CheckPeImage.cmake
        VERBATIM)
    endforeach()
  else()
    add_library(${name} MODULE ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".efi" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${FW_IMAGE_DIR})
    if(FW_SANITIZE)
      set(nostd "")
    else()
      set(nostd -nostdlib)
    endif()
    target_link_options(${name} PRIVATE ${nostd} -Wl,--exclude-libs,ALL -Wl,-Bsymbolic
      -Wl,--no-undefined -Wl,-z,now -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/HostImage.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/HostImage.map)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${FW_IMAGE_BASE_LIBS})
    if(NOT FW_SANITIZE)
      target_link_libraries(${name} PRIVATE gcc)
    endif()
    # The debug data moves to <Name>.efi.debug (compressed; debuggers find it by the link the image
    # keeps): hostfw reads, checks and copies every image it loads, and that is a fifth of it.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib $<TARGET_FILE:${name}>
              $<TARGET_FILE:${name}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${name}>.debug $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:FwImageEntry> ${CMAKE_SOURCE_DIR}/support/base/ImageEntry.cpp)
  target_include_directories(${name} PRIVATE ${FW_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${FW_COMMON_FLAGS} ${FW_TARGET_FLAGS} ${FW_IMAGE_FLAGS})
  target_compile_definitions(${name} PRIVATE FW_IMAGE_NAME="${name}")
  if(ARG_KIND STREQUAL "driver")
    target_compile_definitions(${name} PRIVATE FW_IMAGE_KIND_DRIVER=1)
  endif()
endfunction()

if(FW_TARGET STREQUAL "host")
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
endif()

# Host code (hostfw, its devices, tests): warnings are errors, as in firmware code.
set(FW_HOST_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

# Unit tests run with a time limit: a wait that never ends fails the test. COST (about the
# seconds a test takes under the sanitizers) starts the slowest tests first in a parallel run of
# a tree that has no timings from an earlier run yet. SHARDS n runs the program as n tests, each
# with a part of its cases (GoogleTest's shards), side by side.
set(FW_TEST_TIMEOUT 120)

# make check runs a test again only when something it reads has changed since it last passed
# (tools/TestResultCache.py); each test gives its name to the programs it starts, which log what
# they read under it (platform/core/TestInputs.h). Called where tests are registered; a test
# without it always runs.
function(fw_test_inputs)
  foreach(test ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "FW_TEST_NAME=set:${test}")
  endforeach()
endfunction()
# A test that reads nothing of the build tree (its own scripts and the source tree's other files only).
function(fw_test_reads_sources_only)
  fw_test_inputs(${ARGN})
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS reads-sources-only)
endfunction()

function(fw_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT FW_TARGET STREQUAL "host")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY FW_TEST_PROGRAMS ${name})
  if(FW_SANITIZE)
    # At a fixed address the sanitizers' tables of every check need no relocations at start:
    # a third of each program's size and start-up time.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  target_include_directories(${name} PRIVATE ${FW_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/platform)
  target_compile_options(${name} PRIVATE ${FW_HOST_FLAGS} ${FW_HOST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(tests ${name})
  if(ARG_SHARDS)
    set(tests "")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.${shard} COMMAND ${name})
      set_tests_properties(${name}.${shard} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      list(APPEND tests ${name}.${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${tests} PROPERTIES TIMEOUT ${FW_TEST_TIMEOUT})
  endif()
  if(ARG_COST)
    set_tests_properties(${tests} PROPERTIES COST ${ARG_COST})
  endif()
  fw_test_inputs(${tests})
endfunction()

# Hosted C++ (hostfw and its device models): the host's own library, no firmware restrictions.
#   fw_host_objects(Name SOURCES ...)   an object library: every object is linked, none dropped
#   fw_host_executable(Name SOURCES ... [LIBS ...])
set(FW_HOST_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)

function(fw_host_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY FW_HOST_OBJECT_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${FW_HOST_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${FW_HOST_FLAGS} ${FW_HOST_WARNINGS})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

function(fw_host_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY FW_HOST_PROGRAMS ${name})
  target_include_directories(${name} PRIVATE ${FW_HOST_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${FW_HOST_FLAGS} ${FW_HOST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/StringPackage.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PcdDatabase.cmake)

# The link graph of the static libraries, for tools/CheckLibraryTree.py: one line per library,
# "Name: what it links". Called once, after every folder.
# Every target of the tree, folder by folder from the top (after every folder is read).
function(fw_tree_targets out)
  set(folders ${CMAKE_SOURCE_DIR})
  set(all "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(fw_write_library_graph file)
  fw_tree_targets(targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links)
        set(links "")
      endif()
      list(JOIN links " " links)
      string(APPEND lines "${target}: ${links}\n")
    endif()
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# The hostfw script cases of a suite (a script on tests/harness/hostfw_harness.py, host only):
#   fw_script_cases(Prefix Script ARGS ... [LIST_ARGS ...] [TIMEOUT seconds])
# lists the cases at configure time (Script LIST_ARGS --list) and registers one test a case,
# Prefix.<case>, running Script ARGS <case> with the time limit (default 120 s).
set(FW_SCRIPT_HARNESS ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/hostfw_harness.py)
function(fw_script_cases prefix script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ARGS;LIST_ARGS" ${ARGN})
  if(NOT FW_TARGET STREQUAL "host")
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -B ${script} ${ARG_LIST_ARGS} --list
    OUTPUT_VARIABLE cases
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${FW_SCRIPT_HARNESS})
  string(REPLACE "\n" ";" cases "${cases}")
  foreach(case ${cases})
    add_test(NAME ${prefix}.${case} COMMAND ${Python3_EXECUTABLE} ${script} ${ARG_ARGS} ${case})
    set_tests_properties(${prefix}.${case} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    fw_test_inputs(${prefix}.${case})
  endforeach()
endfunction()

# FW_SHARED_LIBS: called once, after every folder. Every static library L of the tree and hostfw's
# object libraries get a shared twin L-shared (the same objects, in lib/), every interface library
# one that names the twins; then the test programs link the twins instead. A program finds them
# through its build-tree run path.
function(fw_link_programs_shared)
  if(NOT FW_SHARED_LIBS)
    return()
  endif()
  fw_tree_targets(targets)
  set(libraries "")
  set(interfaces "")
  set(programs "")
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND libraries ${target})
    elseif(kind STREQUAL "INTERFACE_LIBRARY")
      list(APPEND interfaces ${target})
    elseif(kind STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  # hostfw's core and devices too: a hundred test programs link them.
  get_property(objects GLOBAL PROPERTY FW_HOST_OBJECT_LIBRARIES)
  foreach(target ${libraries} ${interfaces} ${objects})
    set(twin_${target} ${target}-shared)
  endforeach()
  # The twins of the items of a link list (plain names and $<LINK_ONLY:name>; anything else as it is).
  macro(fw_twins out)
    set(${out} "")
    foreach(item ${ARGN})
      if(item MATCHES "^\\$<LINK_ONLY:([^<>]+)>$" AND DEFINED twin_${CMAKE_MATCH_1})
        list(APPEND ${out} "$<LINK_ONLY:${twin_${CMAKE_MATCH_1}}>")
      elseif(DEFINED twin_${item})
        list(APPEND ${out} ${twin_${item}})
      else()
        list(APPEND ${out} "${item}")
      endif()
    endforeach()
  endmacro()
  set(usage INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
            INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS)
  foreach(target ${libraries} ${objects})
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    add_library(${target}-shared SHARED $<TARGET_OBJECTS:${target}>)
    set_target_properties(${target}-shared PROPERTIES OUTPUT_NAME ${target}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib LINKER_LANGUAGE CXX)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        fw_twins(twins ${links})
        set_property(TARGET ${target}-shared PROPERTY ${property} "${twins}")
      endif()
    endforeach()
    foreach(property ${usage})
      set_property(TARGET ${target}-shared PROPERTY ${property} "$<TARGET_PROPERTY:${target},${property}>")
    endforeach()
  endforeach()
  # The debug port names the program by gEfiCallerBaseName, which each image and test defines; the
  # shared FwBase names it for a program that defines none (its static form is then never linked).
  if(TARGET FwBase-shared)
    set(default ${CMAKE_BINARY_DIR}/generated/CallerBaseName.cpp)
    file(CONFIGURE OUTPUT ${default} CONTENT [[
// Written by CMake: the caller name of a program that defines none of its own.
extern const char *const gEfiCallerBaseName;
__attribute__ ((weak)) extern const char *const gEfiCallerBaseName = "program";
]])
    target_sources(FwBase-shared PRIVATE ${default})
  endif()
  foreach(target ${interfaces})
    add_library(${target}-shared INTERFACE)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      fw_twins(twins ${interface})
      set_property(TARGET ${target}-shared PROPERTY INTERFACE_LINK_LIBRARIES "${twins}")
    endif()
    foreach(property ${usage})
      set_property(TARGET ${target}-shared PROPERTY ${property} "$<TARGET_PROPERTY:${target},${property}>")
    endforeach()
  endforeach()
  # A static library may use another it does not name (a program linked only the objects it
  # needed): a program's link offers every firmware library's twin, and keeps those that
  # something uses.
  # (The test support libraries, in a tests folder or linking GoogleTest or hostfw's objects, stand
  # on what the programs that link them bring: not offered.)
  set(all_twins "")
  foreach(target ${libraries})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(folder ${target} SOURCE_DIR)
    set(support FALSE)
    if("${links}" MATCHES "GTest::" OR "${folder}/" MATCHES "/tests/")
      set(support TRUE)
    endif()
    foreach(object ${objects})
      if(object IN_LIST links)
        set(support TRUE)
      endif()
    endforeach()
    if(NOT support)
      list(APPEND all_twins ${target}-shared)
    endif()
  endforeach()
  # The test programs; in the sanitizer tree, where nothing is timed, the benches too. hostfw and
  # the other fw_host_executable programs stay as they are (hostfw starts thousands of times in the
  # tests, and the host tree's benches measure the code as images have it).
  get_property(tests GLOBAL PROPERTY FW_TEST_PROGRAMS)
  if(FW_SANITIZE)
    get_property(hosted GLOBAL PROPERTY FW_HOST_PROGRAMS)
    list(REMOVE_ITEM programs ${hosted})
    list(APPEND tests ${programs})
    list(REMOVE_DUPLICATES tests)
  endif()
  foreach(target ${tests})
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      fw_twins(twins ${links})
      set_property(TARGET ${target} PROPERTY LINK_LIBRARIES "${twins}")
    endif()
    # (The libraries a program names are kept whether or not its own objects use them.)
    target_link_options(${target} PRIVATE -Wl,--no-as-needed)
    set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES -Wl,--as-needed ${all_twins} -Wl,--no-as-needed)
  endforeach()
endfunction()
