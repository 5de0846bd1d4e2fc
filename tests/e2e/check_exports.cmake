# cmake -DNM=<nm> -DMODULE=<file> -P check_exports.cmake
# Fails unless `nm -D --defined-only` lists exactly LoadAddons.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "LoadAddons")
  message(FATAL_ERROR "${MODULE} exports: ${names}")
endif()
message(STATUS "${MODULE} exports LoadAddons only")
