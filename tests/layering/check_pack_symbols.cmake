# Checks that kalderex-pack holds no code of the extraction pass: nm lists
# none of the pass (ExtractAll), its work ahead (StartAhead), its output
# files (OpenOutput) or the run's end on a failure (AbortRun). The layering
# check keeps src/pack from including their headers; this keeps the linker
# from pulling them in through a shared library.
#
# Usage: cmake -DNM=<nm> -DPROGRAM=<kalderex-pack> -P check_pack_symbols.cmake

execute_process(COMMAND "${NM}" -C "${PROGRAM}" OUTPUT_VARIABLE symbols ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} -C ${PROGRAM} failed: ${errors}")
endif()
# A program without symbols would pass the check below whatever it holds.
if(NOT symbols MATCHES "kalderex::pack::RunPack\\(")
  message(FATAL_ERROR "${PROGRAM} lists no kalderex::pack::RunPack: are its symbols stripped?")
endif()
string(REGEX MATCHALL "[^\n]*::(ExtractAll|StartAhead|OpenOutput|AbortRun)\\([^\n]*" found
       "${symbols}")
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "kalderex-pack holds code of the extraction pass:\n${text}")
endif()
message(STATUS "kalderex-pack holds no code of the extraction pass")
