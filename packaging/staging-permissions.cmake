# Run by CPack on its staging folder just before it packs (CPACK_PRE_BUILD_SCRIPTS):
# every folder becomes rwxr-xr-x. install() gives files their modes, but the
# folders it makes on the way follow the umask, and with a strict one (077)
# the installed /usr/share/tonebird would be closed to every user but root.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(_folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY "${_entry}" AND NOT IS_SYMLINK "${_entry}")
    list(APPEND _folders "${_entry}")
  endif()
endforeach()
file(CHMOD ${_folders} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
