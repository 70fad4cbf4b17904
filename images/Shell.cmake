# Shell, the interactive command shell: an application with its own string package.
fw_image(Shell KIND application
  SOURCES
    Shell.cpp
  LIBS FwShellCommandGroups FwShellApp FwShellCmdLib FwShellLib FwHandleParsing FwHii FwFileHandle FwSort
       FwDevicePath FwUefiLib FwPrint FwBase FwDebug)
fw_string_package(Shell SOURCE ${CMAKE_SOURCE_DIR}/shell/app/strings/ShellStrings.strings)
