# The component description's values that depend on where the program is. Included by
# the build file (for the build tree's description) and by the installation (for the
# installed one, once the prefix is known: cmake --install --prefix may differ from the
# configured one).

# The program's path as the <exec> line names it: IBus splits the line into arguments
# the way a shell would, so a path with anything but plain characters is single-quoted.
# XML-escaped.
function(inkleaf_component_exec program out)
  if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE "'" "'\\''" program "${program}")
    set(program "'${program}'")
  endif()
  inkleaf_xml_escape("${program}" escaped)
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

function(inkleaf_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# At installation: expects the INKLEAF_* values the build file hands over.
if(INKLEAF_INSTALL_COMPONENT)
  foreach(dir LIBEXECDIR DATADIR)
    if(IS_ABSOLUTE "${INKLEAF_INSTALL_${dir}}")
      set(full_${dir} "${INKLEAF_INSTALL_${dir}}")
    else()
      set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${INKLEAF_INSTALL_${dir}}")
    endif()
  endforeach()
  inkleaf_component_exec("${full_LIBEXECDIR}/inkleaf" INKLEAF_EXEC)
  inkleaf_xml_escape("${full_DATADIR}/inkleaf/inkleaf.svg" INKLEAF_ICON)
  set(component "$ENV{DESTDIR}${full_DATADIR}/ibus/component/inkleaf.xml")
  message(STATUS "Installing: ${component}")
  configure_file("${INKLEAF_COMPONENT_TEMPLATE}" "${component}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${component}")
endif()
