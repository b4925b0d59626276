# The terminal sweep's host records in the host details lab (every host in a
# namespace of its own). Root only; skipped (77) elsewhere.
if(TARGET sondrix2)
    add_test(NAME details_sweep
             COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/details_lab.sh run
                     -- ${CMAKE_CURRENT_LIST_DIR}/details_sweep.sh $<TARGET_FILE:sondrix2>)
    set_tests_properties(details_sweep PROPERTIES
        LABELS lab
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE
        TIMEOUT 300)
endif()
