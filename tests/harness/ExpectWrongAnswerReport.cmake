# Runs the harness with one ZIX row dropped and passes only when it fails
# with exit code 1 and a readable report: file and line, the query, both
# row counts and the row ZIX lacks.
execute_process(COMMAND "${PROGRAM}" "${ZIXSQL}" --drop-one-zix-row "${SCRIPT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors)
message("${report}${errors}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the harness exited with ${result}, not 1")
endif()
get_filename_component(name "${SCRIPT}" NAME)
foreach(expected
    "${name}:[0-9]+: the rows differ \\([0-9]+ in ZIX, [0-9]+ in SQLite\\)"
    "\n  query: SELECT "
    "\n  only in ZIX: \\(none\\)\n  only in SQLite: [^\n]+"
    "1 mismatch\n")
  if(NOT report MATCHES "${expected}")
    message(FATAL_ERROR "the report lacks: ${expected}")
  endif()
endforeach()
