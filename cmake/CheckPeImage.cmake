# Fails the build when an AArch64 image is not a PE32+ AArch64 image of its subsystem.
#   cmake -DREADOBJ=llvm-readobj-14 -DIMAGE=X.efi -DSUBSYSTEM=IMAGE_SUBSYSTEM_EFI_APPLICATION -P CheckPeImage.cmake
execute_process(COMMAND ${READOBJ} --file-headers ${IMAGE} OUTPUT_VARIABLE headers ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: not a PE image (${error})")
endif()
foreach(expected "Format: COFF-ARM64" "Machine: IMAGE_FILE_MACHINE_ARM64" "Magic: 0x20B" "Subsystem: ${SUBSYSTEM} ")
  string(FIND "${headers}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${IMAGE}: no \"${expected}\" in its headers:\n${headers}")
  endif()
endforeach()
