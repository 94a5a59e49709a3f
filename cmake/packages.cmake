# The packages made of the installed tree by `cmake --build BUILD --target package`: a .deb
# and a .tar.gz from a Linux build, a .zip from the i686 Windows build.
include(GNUInstallDirs)

# zubmake of a Linux build carries its C++ runtime like the stub, so that the .tar.gz
# runs on other distributions too and the .deb needs the C library alone.
if(NOT ZUB_WINDOWS AND NOT ZUB_SANITIZE AND NOT ZUB_FUZZ)
  target_link_options(zubmake PRIVATE -static-libstdc++ -static-libgcc)
endif()

# What goes beside the programs: man pages (compressed, as the distributions keep them),
# zubmake's bash completion, the copyright file, the changelog and the examples.
set(CPACK_PACKAGE_CONTACT "zubsfx developers <zubsfx@example.org>"
    CACHE STRING "The maintainer the packages name")
set(zub_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zubsfx)
set(zub_packaging ${PROJECT_SOURCE_DIR}/packaging)
string(TIMESTAMP zub_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${zub_packaging}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
# Compressed at configure time, so that an install after building only some targets has
# them too; a changed page configures again.
set(zub_compress ${PROJECT_SOURCE_DIR}/docs/man/zubmake.1 ${PROJECT_SOURCE_DIR}/docs/man/zubsfx.1
    ${CMAKE_BINARY_DIR}/packaging/changelog)
foreach(source ${zub_compress})
  get_filename_component(name ${source} NAME)
  # -n: no name or time inside, so that the packages come out the same bytes each time.
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/${name}.gz
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endforeach()
set(zub_doc_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(NOT ZUB_WINDOWS)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/zubmake.1.gz ${CMAKE_BINARY_DIR}/packaging/zubsfx.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${zub_doc_permissions})
  install(FILES ${zub_packaging}/zubmake.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zubmake
          PERMISSIONS ${zub_doc_permissions})
endif()
install(FILES ${zub_packaging}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${zub_doc_dir} PERMISSIONS ${zub_doc_permissions})
install(FILES ${PROJECT_SOURCE_DIR}/demo/setup.txt ${PROJECT_SOURCE_DIR}/demo/messages-de.txt
        DESTINATION ${zub_doc_dir}/examples PERMISSIONS ${zub_doc_permissions})

# The packages' own data.
set(CPACK_PACKAGE_NAME zubsfx)
set(CPACK_PACKAGE_VENDOR "zubsfx developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installers for Windows and Linux")
set(CPACK_PACKAGE_DESCRIPTION
    "zubmake packs files and folders into Zub archives and makes installers of
them: a small stub program for Windows (32-bit or x86-64) or Linux with the
archive appended. Started, an installer shows its text and license, asks for
the destination, extracts the files and carries out the setup script that the
archive comment holds: programs before and after, deletions, shortcuts, a
remembered folder, silent modes and translated texts.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY zubsfx)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-check.cmake)
if(ZUB_WINDOWS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows)
  set(CPACK_PACKAGE_FILE_NAME zubsfx-${PROJECT_VERSION}-windows)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies are what dpkg-shlibdeps reads from zubmake and the Linux stub: the
  # C library alone, the C++ runtime being inside both.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The .tar.gz holds the tree under one folder (bin, lib, share), to unpack anywhere.
  set(CPACK_PACKAGE_FILE_NAME zubsfx-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
