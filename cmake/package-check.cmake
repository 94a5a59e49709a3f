# Run by cpack once the files are staged: a package carries all three stubs or is not made.
foreach(stub share/zubsfx/zubsfx.exe share/zubsfx/zubsfx-x64.exe lib/zubsfx/zubsfx)
  set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${stub})
  if(NOT EXISTS ${staged})
    message(FATAL_ERROR
      "the package lacks ${stub}: build the win32, win64 and native-release presets first, "
      "or point ZUB_STUB_WINDOWS, ZUB_STUB_WINDOWS_X64 and ZUB_STUB_LINUX at the stubs")
  endif()
endforeach()
