# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra)

if(VMFS_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VMFS_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VMFS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VMFS_SANITIZE must be '', 'address' or 'thread'")
endif()

if(VMFS_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "fuzz targets need clang (use the 'fuzz' preset)")
  endif()
  # Libraries get coverage instrumentation; fuzz targets add -fsanitize=fuzzer.
  # Undefined behaviour is a finding: it aborts like a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Static libraries of the module are linked into the shared module, so they
# are position independent and hide everything by default.
function(vmfs_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
endfunction()

# A unit-test executable: vmfs_add_test(<name> SOURCES ... LIBS ...).
# Tests link the reference host so that the functions the module imports
# from its host resolve.
function(vmfs_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # The host resolves what the runtime imports, so it goes after the runtime.
  if("vmfs_host" IN_LIST T_LIBS)
    list(REMOVE_ITEM T_LIBS vmfs_host)
    list(APPEND T_LIBS vmfs_runtime vmfs_host)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
