# Runs one fuzzer for a while over a scratch copy of its seeds; any finding
# (a crash, a sanitizer report, a leak, a timeout) fails.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SEEDS}/" DESTINATION "${WORK}")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=4096
          -artifact_prefix=${WORK}/ -print_final_stats=1 ${FLAGS} "${WORK}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${rc}); the input is in ${WORK}")
endif()
