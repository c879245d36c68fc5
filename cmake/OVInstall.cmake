# cmake --install: the program folder keeps the build tree's layout (the
# program, libOVKernel.so, Plugins/, Help/), so $ORIGIN run paths work
# unchanged; the desktop file, the MIME entry and the icons go where the
# desktop looks for them. Nothing is registered at run time.
#
#   PREFIX/lib/orvana-pro/        OVStudio, libOVKernel.so, Help/
#   PREFIX/lib/orvana-pro/Plugins the plug-in libraries
#   PREFIX/bin/OVStudio           a link to the program (the desktop file's Exec)
#   PREFIX/share/applications/orvana-pro.desktop
#   PREFIX/share/mime/packages/orvana-pro.xml
#   PREFIX/share/icons/hicolor/<size>x<size>/apps/orvana-pro.png
#   PREFIX/share/orvana-pro/blender/orvana_link  the Blender add-on, to install in Blender

set(OV_INSTALL_PROGRAM_DIR lib/orvana-pro)

install(TARGETS OVKernel LIBRARY DESTINATION ${OV_INSTALL_PROGRAM_DIR})

get_property(plugins GLOBAL PROPERTY OV_PLUGIN_TARGETS)
foreach(plugin IN LISTS plugins)
  # Test plug-ins are built elsewhere and never installed.
  get_target_property(out ${plugin} LIBRARY_OUTPUT_DIRECTORY)
  if(out STREQUAL OV_PLUGIN_DIR)
    install(TARGETS ${plugin} LIBRARY DESTINATION ${OV_INSTALL_PROGRAM_DIR}/Plugins)
  endif()
endforeach()

if(TARGET OVStudio)
  install(TARGETS OVStudio RUNTIME DESTINATION ${OV_INSTALL_PROGRAM_DIR})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${OV_INSTALL_PROGRAM_DIR}/OVStudio
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/OVStudio\" SYMBOLIC)")
endif()

# The help pages live beside the program's sources.
foreach(help IN ITEMS ${CMAKE_SOURCE_DIR}/app/Help ${CMAKE_SOURCE_DIR}/Help)
  if(EXISTS ${help})
    install(DIRECTORY ${help} DESTINATION ${OV_INSTALL_PROGRAM_DIR})
    break()
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/desktop/orvana-pro.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/orvana-pro.xml DESTINATION share/mime/packages)
# The icon comes from the build-time image generator (app/imagegen).
foreach(size IN ITEMS 48 256)
  install(FILES ${CMAKE_BINARY_DIR}/app/images/orvana-pro-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME orvana-pro.png)
endforeach()

# The Blender add-on; Blender installs it from this folder (it starts the
# program as OVStudio, which PREFIX/bin provides).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/blender/orvana_link DESTINATION share/orvana-pro/blender
        PATTERN __pycache__ EXCLUDE)
