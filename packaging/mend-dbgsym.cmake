# Run by cpack after it wrote the packages (CPACK_POST_BUILD_SCRIPTS): mends the
# debug-symbol package of the DEB generator, whose md5sums name the files by their paths
# in the build folder and whose .debug files are executable, and gives it the
# /usr/share/doc entry of a Debian dbgsym package, a link to the main package's folder.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  get_filename_component(name ${package} NAME)
  string(REGEX REPLACE "-dbgsym_.*" "" main_package ${name})
  set(root ${package}.tree)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb -R ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE debug_files ${root}/usr/lib/debug/*)
  file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${main_package} ${root}/usr/share/doc/${main_package}-dbgsym SYMBOLIC)
  execute_process(COMMAND find usr -type f -exec md5sum {} +
    WORKING_DIRECTORY ${root} OUTPUT_FILE ${root}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${root} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
