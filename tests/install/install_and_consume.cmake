# cmake -DBUILD_DIR=... -DCONSUMER_SOURCE=... -DWORK_DIR=... -DGENERATOR=... -DCXX=...
#       -DCONSUMER_FLAGS=... -DMACHINE=<GUID> -DVOLUMES=<folder> -P install_and_consume.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text pattern what)
  string(FIND "${text}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: '${pattern}' not found in:\n${text}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What an integrator looks for, wherever the libraries went.
file(GLOB_RECURSE module ${prefix}/lib*/libvmfs_item_provider.so)
file(GLOB_RECURSE host ${prefix}/lib*/libvmfs_host.so)
file(GLOB_RECURSE config ${prefix}/lib*/VmfsItemProviderConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/lib*/vmfs-item-provider.pc)
foreach(var module host config pc)
  if(NOT ${var})
    message(FATAL_ERROR "the installed tree has no ${var} file")
  endif()
endforeach()
foreach(file include/vmfs-item-provider/host/module_host.h
             include/vmfs-item-provider/common/error.h
             share/vmfs-item-provider/resources/locales
             share/vmfs-item-provider/resources/de/vmfs_item_provider.msg
             bin/vmfs-browse)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed tree has no ${file}")
  endif()
endforeach()

# The installed module carries its resource archive.
run("readelf" readelf -S -W ${module})
expect_in("${output}" " .zip " "sections of the installed module")

# find_package: configure, build and run the consumer.
set(flags)
if(CONSUMER_FLAGS)
  list(APPEND flags "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
                    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
endif()
run("configuring the consumer"
    ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} ${flags})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
# The prefix moves out from under the build tree's expectations: nothing
# may point back into the build directory.
run("running the consumer" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${WORK_DIR}/consumer/vmfs_consumer ${MACHINE} ${VOLUMES})
expect_in("${output}" "datastore datastore1\n" "the consumer's listing")
expect_in("${output}" "datastore datastore2\n" "the consumer's listing")
expect_in("${output}" "message de: Es wurde keine Komponente" "the module's German")
message(STATUS "consumer:\n${output}")

# pkg-config: the flags and the module's path resolve inside the prefix.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  get_filename_component(pcdir ${pc} DIRECTORY)
  run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
      ${PKG_CONFIG} --cflags --libs vmfs-item-provider)
  expect_in("${output}" "-lvmfs_host" "pkg-config --libs")
  run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
      ${PKG_CONFIG} --variable=module vmfs-item-provider)
  string(STRIP "${output}" pc_module)
  file(REAL_PATH ${pc_module} pc_module)
  file(REAL_PATH ${module} real_module)
  if(NOT pc_module STREQUAL real_module)
    message(FATAL_ERROR "pkg-config names the module ${pc_module}, installed is ${real_module}")
  endif()

  # The same consumer built with nothing but the flags pkg-config gives.
  run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
      ${PKG_CONFIG} --cflags --libs vmfs-item-provider)
  separate_arguments(pc_flags UNIX_COMMAND "${output}")
  separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
  get_filename_component(libdir ${host} DIRECTORY)
  run("building the consumer with pkg-config"
      ${CXX} -std=c++17 ${extra_flags} "-DMODULE_PATH=\"${pc_module}\""
      ${CONSUMER_SOURCE}/main.cpp ${pc_flags} -Wl,-rpath,${libdir}
      -o ${WORK_DIR}/vmfs_consumer_pc)
  run("running the pkg-config consumer" ${WORK_DIR}/vmfs_consumer_pc ${MACHINE} ${VOLUMES})
  expect_in("${output}" "datastore datastore1\n" "the pkg-config consumer's listing")
endif()

# The installed tool starts and finds the installed host library.
run("the installed vmfs-browse" ${prefix}/bin/vmfs-browse --help)
