# Packs the resource folder written by the catalogue compiler into the
# module's resource archive, an ordinary ZIP archive:
#   locales, then per language (in the order of locales)
#   <language>/resource.xml and <language>/vmfs_item_provider.msg
# The archive is the same for the same inputs: fixed order, fixed
# timestamps and permissions, no extra fields (zip -X), no folder entries.
#
#   cmake -DRESOURCE_DIR=<folder> -DOUTPUT=<archive> -DZIP=<zip tool> -P VmfsResourceArchive.cmake

foreach(var RESOURCE_DIR OUTPUT ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "VmfsResourceArchive.cmake needs -D${var}=...")
  endif()
endforeach()

file(STRINGS ${RESOURCE_DIR}/locales languages)
set(entries locales)
foreach(language ${languages})
  list(APPEND entries ${language}/resource.xml ${language}/vmfs_item_provider.msg)
endforeach()

# The files are copied so that their timestamps can be fixed without
# touching the build's own outputs.
set(staging ${OUTPUT}.staging)
file(REMOVE_RECURSE ${staging})
file(REMOVE ${OUTPUT}.tmp)
foreach(entry ${entries})
  get_filename_component(folder ${staging}/${entry} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${RESOURCE_DIR}/${entry} ${staging}/${entry})
  file(CHMOD ${staging}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# ZIP stores local time: fix the zone as well as the time.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -d "1980-01-01 00:00:00" ${entries}
  WORKING_DIRECTORY ${staging}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot set the timestamps of the archive's files")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -9 -q ${OUTPUT}.tmp ${entries}
  WORKING_DIRECTORY ${staging}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ZIP} failed (${result}) to write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE_RECURSE ${staging})
