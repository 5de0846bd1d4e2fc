# Runs ANTLR 2 on one grammar: cmake -DRUNANTLR=... -DGRAMMAR=... -DOUT_DIR=...
# -DOUTPUTS=a|b -P run_antlr.cmake
#
# runantlr exits with 0 even when the grammar has errors, and leaves the
# previous output in place, so the build would go on with stale code. Here
# the outputs are removed first, and any error or warning fails the step:
# the grammar is kept free of warnings.

string(REPLACE "|" ";" OUTPUTS "${OUTPUTS}")
file(REMOVE ${OUTPUTS})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(
  COMMAND ${RUNANTLR} -o ${OUT_DIR} ${GRAMMAR}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX MATCH "(error:|warning:|Exiting due to errors)" complaint "${output}")
if(NOT result EQUAL 0 OR complaint)
  file(REMOVE ${OUTPUTS})
  message(FATAL_ERROR "ANTLR failed on ${GRAMMAR}:\n${output}")
endif()
foreach(output_file ${OUTPUTS})
  if(NOT EXISTS ${output_file})
    message(FATAL_ERROR "ANTLR did not write ${output_file}:\n${output}")
  endif()
endforeach()
