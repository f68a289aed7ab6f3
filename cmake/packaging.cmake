# Installing the tools and packing them: `cmake --install` puts natcomp,
# vandrel, gbalink, kvasm, vdltool and kvdis in bin/, the manual pages under
# share/man and the documents (README, docs/, a short usage text) in the
# documentation directory. `cpack` makes a zip of the same on Windows, with
# the pages rendered as HTML and every text with CR LF line ends, and a
# tar.gz and a Debian package elsewhere.
# The documents go where Debian keeps those of the package kivro-toolchain,
# unless the documentation directory is chosen when configuring.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/kivro-toolchain)
endif()
include(GNUInstallDirs)

install(TARGETS natcomp vandrel gbalink kvasm vdltool kvdis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every manual page of man/ (NAME.SECTION) and every document of docs/.
file(GLOB kivro_manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
# The README and CONTRIBUTING keep their links to docs/ beside them.
set(kivro_readmes ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md)
file(GLOB kivro_documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(kivro_pictures ${PROJECT_SOURCE_DIR}/docs/demo-screen.png)

if(WIN32)
  # The zip: programs and usage text in bin\, README and CONTRIBUTING at the
  # top, docs\ beside them, the pages as HTML in man\ (rendered by mandoc on
  # the build machine), each text with CR LF.
  set(text_dir ${PROJECT_BINARY_DIR}/windows-text)
  set(texts "")
  foreach(document ${kivro_readmes} ${kivro_documents})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${document})
    add_custom_command(OUTPUT ${text_dir}/${name}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${document} -DOUTPUT=${text_dir}/${name}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
      DEPENDS ${document} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake VERBATIM)
    list(APPEND texts ${text_dir}/${name})
  endforeach()
  find_program(KIVRO_MANDOC mandoc)
  if(KIVRO_MANDOC)
    foreach(page ${kivro_manual_pages})
      get_filename_component(name ${page} NAME)
      add_custom_command(OUTPUT ${text_dir}/man/${name}.html
        COMMAND ${CMAKE_COMMAND} -DINPUT=${page} -DOUTPUT=${text_dir}/man/${name}.html
                -DMANDOC=${KIVRO_MANDOC} -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
        DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake VERBATIM)
      list(APPEND texts ${text_dir}/man/${name}.html)
    endforeach()
  else()
    message(WARNING "mandoc not found: the package leaves out the manual pages")
  endif()
  add_custom_target(windows-documents ALL DEPENDS ${texts})
  install(DIRECTORY ${text_dir}/ DESTINATION .)
  install(FILES ${kivro_pictures} DESTINATION docs)
  set(usage_line_ends CRLF)
  set(usage_destination ${CMAKE_INSTALL_BINDIR})
else()
  foreach(page ${kivro_manual_pages})
    string(REGEX MATCH "[1-9]$" section ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  install(FILES ${kivro_readmes} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${kivro_documents} ${kivro_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  set(usage_line_ends UNIX)
  set(usage_destination ${CMAKE_INSTALL_DOCDIR})
endif()

# The usage text with the line ends of the system it is for.
configure_file(${PROJECT_SOURCE_DIR}/packaging/USAGE.txt ${PROJECT_BINARY_DIR}/USAGE.txt
               NEWLINE_STYLE ${usage_line_ends})
install(FILES ${PROJECT_BINARY_DIR}/USAGE.txt DESTINATION ${usage_destination})

set(CPACK_PACKAGE_NAME kivro-toolchain)
set(CPACK_PACKAGE_VENDOR "Kivro toolchain")
set(CPACK_PACKAGE_VERSION ${kivro_toolchain_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kivro byte-code to GBA cartridge toolchain: natcomp, vandrel, gbalink")
set(CPACK_PACKAGE_DESCRIPTION
    "natcomp translates Kivro byte-code programs into ARM assembly, vandrel packs a directory tree into a disk image, gbalink links a runtime image and the disk image into a GBA cartridge; vdltool lists, extracts and checks disk images, kvasm writes byte-code from its source form.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The Debian package: installed with `apt install ./FILE.deb` into /usr,
# removed with `apt remove kivro-toolchain`. The programs carry their
# run-time libraries; where the C library has no static form they use the
# system's, which every Debian system has.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kivro toolchain developers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(KIVRO_STATIC_PIE_LINKS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binutils-arm-none-eabi, gcc-arm-none-eabi")
include(CPack)
