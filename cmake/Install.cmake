# `cmake --install` and the Debian package (`make deb`), Linux only; Windows ships as the zip of
# `make dist`.
#
#   bin/lodrepack, bin/lodrepack-cli        links to the programs in lib/lodrepack
#   lib/lodrepack/                          the window, the console front end and extract.dll
#   share/applications/lodrepack.desktop    the window in the desktop's menu, and for .lod files
#   share/mime/packages/lodrepack.xml       the type of .lod files (application/x-lod-archive)
#   share/icons/hicolor/NxN/apps/lodrepack.png
#   share/man/man1/lodrepack.1.gz, lodrepack-cli.1.gz   the manual pages
#   share/doc/lodrepack/copyright, changelog.gz          what Debian asks of every package
#   share/doc/lodrepack/README.md.gz                     the user's guide, the README
#
# The run looks for extract.dll beside the program it runs in, by the program's real path (links
# seen through), then on the PATH: the unpacker stands beside the programs in lib/lodrepack, and
# bin/ holds nothing of that name, whose ".dll" would puzzle anyone who lists it.
include(GNUInstallDirs)
set(LODREPACK_INSTALL_PROGRAM_DIR lib/lodrepack)

install(TARGETS lodrepack lodrepack-cli extract
        RUNTIME DESTINATION ${LODREPACK_INSTALL_PROGRAM_DIR})
foreach(program IN ITEMS lodrepack lodrepack-cli)
  # Relative links, so that they hold in a staging folder (DESTDIR, the package) as installed.
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing: \${bin}/${program}\")
    file(CREATE_LINK ../${LODREPACK_INSTALL_PROGRAM_DIR}/${program} \"\${bin}/${program}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin}/${program}\")
  ")
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/app/lodrepack.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The desktop's databases of types and of the programs for them are brought up to date by the
# triggers of their Debian packages.
install(FILES ${PROJECT_SOURCE_DIR}/app/lodrepack-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME lodrepack.xml)
# The icons are app/lodrepack.ico's own pictures, as PNG (ImageMagick: convert
# 'lodrepack.ico[N]' -strip icons/lodrepack-SIZE.png).
foreach(size IN ITEMS 16 32 48)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/lodrepack-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lodrepack.png)
endforeach()

# The manual pages (packaging/*.1.in, with the project's version) and the Debian changelog,
# compressed as Debian has them: gzip -9n, with no name or time in the header. Made when the tree
# is configured, and again when one of them changes.
set(packaging_folder ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_folder})
function(lodrepack_gzip source target)
  execute_process(COMMAND gzip -9n -c INPUT_FILE ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(program IN ITEMS lodrepack lodrepack-cli)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${program}.1.in ${packaging_folder}/${program}.1
                 @ONLY)
  lodrepack_gzip(${packaging_folder}/${program}.1 ${packaging_folder}/${program}.1.gz)
  install(FILES ${packaging_folder}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# A package whose version has no Debian revision is a native one: its changelog is changelog.gz.
# The README beside them is the user's guide, compressed as Debian compresses documentation of
# more than 4 KB.
set(LODREPACK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/lodrepack)
lodrepack_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${packaging_folder}/changelog.gz)
lodrepack_gzip(${PROJECT_SOURCE_DIR}/README.md ${packaging_folder}/README.md.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_folder}/changelog.gz
              ${packaging_folder}/README.md.gz
        DESTINATION ${LODREPACK_DOC_DIR})

# The Debian package: `make deb`, or cpack in the build tree. The maintainer is the address in
# packaging/changelog and packaging/copyright.
set(LODREPACK_MAINTAINER "lodrepack developers <lodrepack@example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lodrepack)
set(CPACK_PACKAGE_VENDOR "lodrepack developers")
set(CPACK_PACKAGE_CONTACT ${LODREPACK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rebuilds a game's LOD archive with its members compressed by zlib")
# In lines of less than 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "lodrepack rebuilds a LOD resource archive as a new archive, lod.lod,
beside it, whose members are stored zlib-compressed, and reads it back
before it puts it in place. It comes as a window (lodrepack), a console
front end for scripts (lodrepack-cli) and its own unpacker.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LODREPACK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link (Qt 6 Widgets, zlib, libdeflate, the C++ runtime), as
# dpkg-shlibdeps finds their packages, after what the programs read at run time: Qt's own
# translations (the boxes' buttons and the file dialog in the user's language) and the C
# library's messages (its reasons for a failed file operation).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libc-l10n")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
