# `cmake --install` lays out a standard prefix:
#   bin/                      the four programs
#   lib/mirelvatalk/          libsabrel3, libKESTA1 and libVtMP3 (the programs find them by RPATH)
#   lib/vst/                  2BandEQ and Quellin, in their own folders, where VST hosts look
#   share/mirelvatalk/        dictionaries, fragments, the voice, the manual
#   include/mirelvatalk/, lib/pkgconfig/   the engine's and the prosody library's C interfaces
# The programs find the data from their own location (platform::programFoldersFor).
set(MIRELVA_INSTALL_LIBDIR lib/mirelvatalk)
set(MIRELVA_INSTALL_DATADIR share/mirelvatalk)
set(MIRELVA_INSTALL_VSTDIR lib/vst)
set(MIRELVA_INSTALL_INCLUDEDIR include/mirelvatalk)

install(TARGETS mirelvatalk mirelvatalk-render kesta-extract sabrel3-say
        RUNTIME DESTINATION bin COMPONENT runtime)
set_target_properties(mirelvatalk mirelvatalk-render kesta-extract sabrel3-say
                      PROPERTIES INSTALL_RPATH "$ORIGIN/../${MIRELVA_INSTALL_LIBDIR}")
install(TARGETS sabrel3 KESTA1 vtmp3 LIBRARY DESTINATION ${MIRELVA_INSTALL_LIBDIR}
        COMPONENT runtime)
set_target_properties(sabrel3 KESTA1 vtmp3 PROPERTIES INSTALL_RPATH "$ORIGIN")

# The plug-ins keep the build tree's folders: Quellin loads libVtPT.so and FormantDef from
# its own folder, and the editor loads its default effects by these relative paths.
install(TARGETS 2BandEQ LIBRARY DESTINATION "${MIRELVA_INSTALL_VSTDIR}/EQ Filter"
        COMPONENT runtime)
install(TARGETS Quellin vtpt LIBRARY DESTINATION ${MIRELVA_INSTALL_VSTDIR}/PitchTime
        COMPONENT runtime)
install(FILES ${CMAKE_BINARY_DIR}/bin/VSTPlugins/PitchTime/FormantDef
        DESTINATION ${MIRELVA_INSTALL_VSTDIR}/PitchTime COMPONENT runtime)

# dic/naist-jdic holds links to the system's MeCab dictionary; they are installed as links.
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/dic ${CMAKE_BINARY_DIR}/bin/onpen
                  ${CMAKE_BINARY_DIR}/bin/voices ${CMAKE_BINARY_DIR}/bin/Movie
                  ${CMAKE_BINARY_DIR}/bin/manual
        DESTINATION ${MIRELVA_INSTALL_DATADIR} COMPONENT runtime)
install(FILES ${CMAKE_BINARY_DIR}/bin/onpen.ini DESTINATION ${MIRELVA_INSTALL_DATADIR}
        COMPONENT runtime)

# Desktop integration: menu entry, icons, the project file type, the software centre's entry.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/mirelvatalk.desktop
        DESTINATION share/applications COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/icons/hicolor DESTINATION share/icons
        COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/mirelvatalk-mime.xml DESTINATION share/mime/packages
        RENAME mirelvatalk.xml COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/mirelvatalk.metainfo.xml
        DESTINATION share/metainfo RENAME jp.veltaro.mirelvatalk.metainfo.xml COMPONENT runtime)

# The C interfaces, with their shared record header, for programs of others.
install(FILES ${PROJECT_SOURCE_DIR}/engine/include/sabrel3.h
              ${PROJECT_SOURCE_DIR}/engine/include/sabrel3_settings.h
        DESTINATION ${MIRELVA_INSTALL_INCLUDEDIR}/engine/include COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/prosody/include/kesta1.h
        DESTINATION ${MIRELVA_INSTALL_INCLUDEDIR}/prosody/include COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/phonelist/PhoneNode.h
        DESTINATION ${MIRELVA_INSTALL_INCLUDEDIR}/phonelist COMPONENT dev)
foreach(pc sabrel3 kesta1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${pc}.pc.in ${CMAKE_BINARY_DIR}/packaging/${pc}.pc
                 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${pc}.pc DESTINATION lib/pkgconfig COMPONENT dev)
endforeach()

# `cpack -G DEB` (scripts/package): mirelvatalk and mirelvatalk-dev.
set(CPACK_PACKAGE_NAME mirelvatalk)
set(CPACK_PACKAGE_VENDOR "Veltaro Co.,Ltd.")
set(CPACK_PACKAGE_CONTACT "Veltaro Co.,Ltd. <mirelvatalk@veltaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese talk editor: type, synthesize, refine intonation")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "MirelvaTalk synthesizes Japanese sentences typed into rows with an HTS voice and lets\n"
       "the user refine their intonation and phoneme timing in a graphical pitch editor, take\n"
       "prosody from a recording, process the voice through VST 2.x effects and export WAV,\n"
       "MP3, VSQX and subtitles. It comes with the formant-shift VST 2.x plug-in Quellin.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME mirelvatalk)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME mirelvatalk-dev)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://veltaro.example/mirelvatalk")
# Libraries the programs link are found by dpkg-shlibdeps; what is loaded at run time is named:
# Qt's X11 platform plug-in, the MeCab dictionary the engine's dictionary folder links to, and
# xdg-open for the manual.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/mirelvatalk-${PROJECT_VERSION}-Linux/runtime/usr/${MIRELVA_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "qt6-qpa-plugins, open-jtalk-mecab-naist-jdic, xdg-utils")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "mirelvatalk (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
       "Headers and pkg-config files of libsabrel3 (the speech engine) and libKESTA1 (the\n"
       "prosody library) of MirelvaTalk.")
include(CPack)
