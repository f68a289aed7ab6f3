# Installing the tools and packing them: `cmake --install` puts natcomp,
# vandrel, gbalink, kvasm, vdltool and kvdis in bin/ with a
# short usage text beside; `cpack` makes a zip of the same on Windows and a
# tar.gz elsewhere.
include(GNUInstallDirs)

install(TARGETS natcomp vandrel gbalink kvasm vdltool kvdis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The usage text with the line ends of the system it is for.
if(WIN32)
  set(usage_line_ends CRLF)
  set(usage_destination .)
else()
  set(usage_line_ends UNIX)
  set(usage_destination ${CMAKE_INSTALL_DOCDIR})
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/USAGE.txt ${PROJECT_BINARY_DIR}/USAGE.txt
               NEWLINE_STYLE ${usage_line_ends})
install(FILES ${PROJECT_BINARY_DIR}/USAGE.txt DESTINATION ${usage_destination})

set(CPACK_PACKAGE_NAME kivro-toolchain)
set(CPACK_PACKAGE_VENDOR "Kivro toolchain")
set(CPACK_PACKAGE_VERSION ${kivro_toolchain_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kivro byte-code to GBA cartridge toolchain: natcomp, vandrel, gbalink")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
