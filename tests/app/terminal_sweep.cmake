# The terminal sweep of the real program inside the private network lab, with
# no display. Root only (network namespaces); skipped (77) elsewhere.
if(TARGET sondrix2 AND TARGET lab_echo_responder)
    add_test(NAME terminal_sweep
             COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/lab.sh run terminal_sweep
                     --responder $<TARGET_FILE:lab_echo_responder>
                     -- ${CMAKE_CURRENT_LIST_DIR}/terminal_sweep.sh $<TARGET_FILE:sondrix2>)
    set_tests_properties(terminal_sweep PROPERTIES
        LABELS lab
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE
        TIMEOUT 300)
endif()
# The same on the IPv6 lab's link.
if(TARGET sondrix2)
    add_test(NAME terminal_sweep6
             COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/lab6.sh run terminal_sweep6
                     -- ${CMAKE_CURRENT_LIST_DIR}/terminal_sweep6.sh $<TARGET_FILE:sondrix2>)
    set_tests_properties(terminal_sweep6 PROPERTIES
        LABELS lab
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE
        TIMEOUT 120)
endif()
