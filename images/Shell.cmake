# Shell, the interactive command shell: an application.
fw_image(Shell KIND application
  SOURCES
    Shell.cpp
  LIBS FwShellMain)
