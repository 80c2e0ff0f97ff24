# Runs PROGRAM under Wine and compares its standard output with the file
# EXPECTED, line by line.
execute_process(COMMAND wine ${PROGRAM} OUTPUT_VARIABLE actual RESULT_VARIABLE result)
string(REPLACE "\r\n" "\n" actual "${actual}")
file(READ ${EXPECTED} expected)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${result}:\n${actual}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs.\n--- expected\n${expected}--- actual\n${actual}")
endif()
message(STATUS "output matches ${EXPECTED}")
