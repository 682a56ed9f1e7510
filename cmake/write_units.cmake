# Run by `cmake --install`: writes the monitor's systemd units for the prefix of this install.
# In:  VIGIL_UNIT_BINDIR   the installed programs' folder (prefix/bin, without DESTDIR)
#      VIGIL_UNIT_SOURCES  the shipped units, each with ExecStart=/path/to/vigil/build/bin/...
#      VIGIL_UNIT_OUTPUTS  where to write each one, ready for install(FILES)
foreach(source output IN ZIP_LISTS VIGIL_UNIT_SOURCES VIGIL_UNIT_OUTPUTS)
  file(READ "${source}" unit)
  string(FIND "${unit}" "\nExecStart=/path/to/vigil/build/bin/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${source}: no ExecStart=/path/to/vigil/build/bin/ line to point at ${VIGIL_UNIT_BINDIR}")
  endif()
  string(REPLACE "\nExecStart=/path/to/vigil/build/bin/" "\nExecStart=${VIGIL_UNIT_BINDIR}/" unit "${unit}")
  file(WRITE "${output}" "${unit}")
endforeach()
