# Install-time half of the component description: the program's place is only known
# once the prefix is (cmake --install --prefix may differ from the configured one).
# Expects the INKLEAF_* values the build file sets before including this script.
foreach(dir LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${INKLEAF_INSTALL_${dir}}")
    set(full_${dir} "${INKLEAF_INSTALL_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${INKLEAF_INSTALL_${dir}}")
  endif()
endforeach()
set(INKLEAF_EXEC "${full_LIBEXECDIR}/inkleaf")
set(INKLEAF_ICON "${full_DATADIR}/inkleaf/inkleaf.svg")
set(component "$ENV{DESTDIR}${full_DATADIR}/ibus/component/inkleaf.xml")
message(STATUS "Installing: ${component}")
configure_file("${INKLEAF_COMPONENT_TEMPLATE}" "${component}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${component}")
