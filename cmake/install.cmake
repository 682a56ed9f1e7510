# The install tree: everything `cmake --install` writes, all of it under the prefix (DESTDIR is
# honoured, no absolute destinations). The Debian package is this tree installed with prefix /usr.
#   bin/                          the programs
#   lib/systemd/{user,system}/    the monitor's units, ExecStart= naming bin/ under the prefix
#   share/man/man1/               the man pages of man/
#   share/xscreensaver/config/    vigil-hack's description for XScreenSaver
#   share/applications/screensavers/  its theme for the desktops' screen savers (MATE, Xfce)
#   libexec/xscreensaver/         vigil-hack, a link to bin/, where those look for programs
#   share/vigil/lockers/          the other files for screen lockers
#   include/vigil/, lib*/         the socket component's public headers and static libraries,
#   lib*/cmake/Vigil/             its CMake package (find_package(Vigil) gives Vigil::socket)
#   lib*/pkgconfig/               and its pkg-config file vigil-socket.pc

# --- Programs ----------------------------------------------------------------------------------
foreach(program vigil-saver vigil-hack vigil-snapshot vigil-monitor sockcat sockecho)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The files that let screen lockers run vigil-hack (saver/lockers/): XScreenSaver reads its
# hack descriptions (*.xml) from share/xscreensaver/config/, as Debian's xscreensaver-data
# installs them; the desktops' screen savers (mate-screensaver, xfce4-screensaver) read their
# themes (*.desktop) from share/applications/screensavers/; the rest (the programs: line, the
# xsecurelock environment) go to share/vigil/lockers/.
if(TARGET vigil-hack)
  file(GLOB VIGIL_LOCKER_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/saver/lockers/*)
  foreach(file ${VIGIL_LOCKER_FILES})
    if(file MATCHES "\\.xml$")
      install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
    elseif(file MATCHES "\\.desktop$")
      install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
    else()
      install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/vigil/lockers)
    endif()
  endforeach()

  # Those screen savers run programs only from their engine folders, of which
  # libexec/xscreensaver/ is one (XScreenSaver on Debian looks there too): vigil-hack is there
  # as a link relative to the installed program, so a staged or moved tree keeps it.
  set(VIGIL_ENGINE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
  file(RELATIVE_PATH VIGIL_ENGINE_LINK /prefix/${VIGIL_ENGINE_DIR} /prefix/${CMAKE_INSTALL_BINDIR}/vigil-hack)
  install(CODE "
    set(link \"\${CMAKE_INSTALL_PREFIX}/${VIGIL_ENGINE_DIR}/vigil-hack\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VIGIL_ENGINE_DIR}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${link} -> ${VIGIL_ENGINE_LINK}\")
    file(CREATE_LINK \"${VIGIL_ENGINE_LINK}\" \"\$ENV{DESTDIR}\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endif()

# --- The monitor's systemd units -----------------------------------------------------------------
# Written at install time, so that ExecStart= names the program under the prefix given then
# (`cmake --install build --prefix P` gives P/bin/vigil-monitor), never the build tree.
# systemd looks for units in lib/systemd/ whatever the library directory is.
if(TARGET vigil-monitor)
  set(VIGIL_UNIT_STAGE ${CMAKE_BINARY_DIR}/install-units)
  install(CODE "
    set(VIGIL_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(VIGIL_UNIT_SOURCES \"${CMAKE_SOURCE_DIR}/monitor/vigil-monitor.service;${CMAKE_SOURCE_DIR}/monitor/vigil-monitor-system.service\")
    set(VIGIL_UNIT_OUTPUTS \"${VIGIL_UNIT_STAGE}/user/vigil-monitor.service;${VIGIL_UNIT_STAGE}/system/vigil-monitor.service\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/write_units.cmake\")
  ")
  install(FILES ${VIGIL_UNIT_STAGE}/user/vigil-monitor.service DESTINATION lib/systemd/user)
  install(FILES ${VIGIL_UNIT_STAGE}/system/vigil-monitor.service DESTINATION lib/systemd/system)
endif()

# --- Man pages ---------------------------------------------------------------------------------
file(GLOB VIGIL_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
if(VIGIL_MAN_PAGES)
  install(FILES ${VIGIL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# --- The socket component for other programs (component Development) ---------------------------
# Everything above belongs to the default component, the programs' package `vigil`; the
# component's headers, static libraries, CMake package and pkg-config file are the component
# Development, the package `libvigil-socket-dev` (packaging/debian/rules installs each component
# into its package, so a file added above goes to `vigil` with nothing more to say).
#
# Installed are the public headers only, under include/vigil/ with their folders
# (#include "vigil/socket/Socket.h"): what a program includes, and what those headers include.
# The rest (the platform's inner interfaces, the fault and resolver seams of the tests, the
# routing tables and their inspection) stays in the build tree.
set(VIGIL_PUBLIC_HEADERS
  platform/codepage.h platform/memory.h platform/notice.h platform/pump.h
  platform/stop_signals.h platform/window.h platform/winsock.h
  socket_services/ErrorReport.h socket_services/KeyedCollection.h socket_services/NetErrors.h
  socket_services/SocketEndpoint.h
  socket/ByteQueue.h socket/CSocketMaster.h socket/PropertyStore.h socket/SendQueue.h
  socket/Socket.h socket/SocketEvents.h socket/Variant.h)
foreach(header ${VIGIL_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vigil/${folder}
          COMPONENT Development)
endforeach()

install(TARGETS platform socket_services socket EXPORT VigilTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
if(VIGIL_LTO_ACTIVE)
  # The archives are installed with their machine code only, as Debian's packaging strips
  # static libraries: GCC's intermediate code is tied to the GCC version that wrote it, and a
  # program linked with -flto by another version would fail on it.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(vigil_libdir "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(vigil_libdir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  foreach(target platform socket_services socket)
    install(CODE "
      set(archive \"\$ENV{DESTDIR}${vigil_libdir}/$<TARGET_FILE_NAME:${target}>\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.gnu.lto_*
                              --remove-section=.gnu.debuglto_* \"\${archive}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip the LTO sections from \${archive}\")
      endif()" COMPONENT Development)
  endforeach()
endif()
set(VIGIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vigil)
install(EXPORT VigilTargets NAMESPACE Vigil:: DESTINATION ${VIGIL_CMAKE_DIR} COMPONENT Development)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VigilConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/VigilConfig.cmake INSTALL_DESTINATION ${VIGIL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VigilConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/VigilConfig.cmake ${CMAKE_BINARY_DIR}/cmake/VigilConfigVersion.cmake
        DESTINATION ${VIGIL_CMAKE_DIR} COMPONENT Development)

# vigil-socket.pc for pkg-config, written at install time for the prefix given then (as the
# units are), so that its paths are the installed ones.
set(VIGIL_PC_STAGE ${CMAKE_BINARY_DIR}/install-pkgconfig/vigil-socket.pc)
install(CODE "
    set(VIGIL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(VIGIL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(VIGIL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(VIGIL_PC_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/cmake/vigil-socket.pc.in\" \"${VIGIL_PC_STAGE}\" @ONLY)
  " COMPONENT Development)
install(FILES ${VIGIL_PC_STAGE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
