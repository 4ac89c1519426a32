# The Debian package (scripts/package.sh drives it): what `cmake --install`
# puts under the prefix, plus the documents Debian asks of every package,
# packed by CPack with dependencies from dpkg-shlibdeps.

set(TALMO_PACKAGE_MAINTAINER "Talmo developers <desktop@talmo.com>" CACHE STRING
  "Maintainer field of the Debian package")

# Debian wants the changelog and the manual page compressed, reproducibly.
set(TALMO_PACKAGE_DOCS)
foreach(pair "changelog;changelog.gz" "talmo.1;talmo.1.gz")
  list(GET pair 0 source)
  list(GET pair 1 packed)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/${source} > ${CMAKE_BINARY_DIR}/packaging/${packed}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND TALMO_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging/${packed})
endforeach()
add_custom_target(talmo_package_docs ALL DEPENDS ${TALMO_PACKAGE_DOCS})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/talmo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The web-process helper calls no libc function itself, so the linker's
# --as-needed would drop libc; Debian wants every shared object linked to it.
target_link_options(talmo_webext PRIVATE "LINKER:--no-as-needed,-lc,--as-needed")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talmo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop application of the Talmo service")
set(CPACK_PACKAGE_DESCRIPTION "Talmo opens the Talmo web service in its own desktop window\n\
and answers talmo: links from other applications.")
# The web-process helper's path is compiled in for the install prefix, so the
# package must unpack to that same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TALMO_SERVICE_ORIGIN})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine plays the service's media through GStreamer's plugins; shlibdeps adds the rest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# Text fields are spell-checked in the user's languages, with whichever
# hunspell dictionaries are installed; without one nothing is checked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
