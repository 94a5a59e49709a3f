# The installed layout: bin/zubmake, the Windows stubs in share/zubsfx, the Linux stub in
# lib/zubsfx; its mirror in the build tree; the tests that zubmake finds the stubs there.
#
# zubmake looks for its stubs from its own folder (stub_lookup.cpp). A build makes one stub
# itself; the others come from the builds of the other presets, by default those of this
# source tree.
set(ZUB_STUB_WINDOWS ${PROJECT_SOURCE_DIR}/build/win32/src/front/zubsfx.exe
    CACHE FILEPATH "The i686 Windows stub shipped as zubsfx.exe (the win32 preset's)")
set(ZUB_STUB_WINDOWS_X64 ${PROJECT_SOURCE_DIR}/build/win64/src/front/zubsfx.exe
    CACHE FILEPATH "The x86-64 Windows stub shipped as zubsfx-x64.exe (the win64 preset's)")
set(ZUB_STUB_LINUX ${PROJECT_SOURCE_DIR}/build/native-release/src/front/zubsfx
    CACHE FILEPATH "The Linux stub shipped by a Windows build (the native-release preset's)")
# Name, folder and file of each stub; the one this build makes is its own target. The
# Windows stubs are the same files for every system (shared data), the Linux stub is a
# program of the machine's architecture (beside the libraries).
set(zub_stub_names zubsfx.exe zubsfx-x64.exe zubsfx)
set(zub_stub_folders share/zubsfx share/zubsfx lib/zubsfx)
set(zub_stub_files ${ZUB_STUB_WINDOWS} ${ZUB_STUB_WINDOWS_X64} ${ZUB_STUB_LINUX})
if(ZUB_WINDOWS AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zub_own_stub 0)
elseif(ZUB_WINDOWS)
  set(zub_own_stub 1)
else()
  set(zub_own_stub 2)
endif()
list(REMOVE_AT zub_stub_files ${zub_own_stub})
list(INSERT zub_stub_files ${zub_own_stub} "$<TARGET_FILE:zubsfx>")

# The build tree's stub folders: links to the stubs, beside tools/zubmake as share/zubsfx
# and lib/zubsfx are beside bin. A stub not built is a dangling link: zubmake says missing.
set(zub_link_commands)
foreach(name folder file IN ZIP_LISTS zub_stub_names zub_stub_folders zub_stub_files)
  list(APPEND zub_link_commands
       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools/${folder}
       COMMAND ${CMAKE_COMMAND} -E create_symlink ${file} ${CMAKE_BINARY_DIR}/tools/${folder}/${name})
endforeach()
add_custom_target(zub_stub_folder ALL ${zub_link_commands}
  COMMENT "Stub links in tools/share/zubsfx and tools/lib/zubsfx" VERBATIM)
add_dependencies(zub_stub_folder zubsfx)

# The stubs are no commands of their own: zubmake takes them with --sfx. The two this
# build does not make are installed when their builds are there (a package checks that it
# has all three).
foreach(name folder file IN ZIP_LISTS zub_stub_names zub_stub_folders zub_stub_files)
  if(name STREQUAL "zubsfx")
    set(permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                    WORLD_EXECUTE)
  else()
    set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  if(file MATCHES "^\\$<")
    set(optional)
  else()
    set(optional OPTIONAL)
  endif()
  install(FILES ${file} DESTINATION ${folder} RENAME ${name} PERMISSIONS ${permissions}
          ${optional})
endforeach()

# zubmake finds every stub of the layouts above, and every program and stub says the
# project's version.
if(ZUB_TESTS AND NOT ZUB_WINDOWS)
  enable_testing()
  add_test(NAME stub_lookup
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/stub_lookup_test.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:zubsfx> ${ZUB_STUB_WINDOWS} ${ZUB_STUB_WINDOWS_X64})
  add_test(NAME version_everywhere
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/version_test.sh ${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zubmake> $<TARGET_FILE:zubsfx>
            ${ZUB_STUB_WINDOWS} ${ZUB_STUB_WINDOWS_X64})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(stub_lookup version_everywhere PROPERTIES
      ENVIRONMENT ZUB_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packages.cmake)
