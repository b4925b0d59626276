# End-to-end suite: the real program under Xvfb inside the private network lab.
# Root only (network namespaces, packet capture); skipped (77) elsewhere or when
# a tool is missing. One lab and one X server per group.
if(TARGET sondrix2 AND TARGET lab_echo_responder)
    add_test_program(e2e_tones SOURCES ${CMAKE_CURRENT_LIST_DIR}/tones.cpp)
    set(e2e_helpers "E2E_TONES=$<TARGET_FILE:e2e_tones>")
    # The window manager's close, for a window on a bare X server.
    find_package(X11)
    if(X11_FOUND)
        add_test_program(e2e_wmclose SOURCES ${CMAKE_CURRENT_LIST_DIR}/wmclose.cpp LIBS X11::X11)
        list(APPEND e2e_helpers "E2E_WMCLOSE=$<TARGET_FILE:e2e_wmclose>")
    endif()
    foreach(group window sweep sound packets wayland hidpi)
        add_test(NAME e2e_${group}
                 COMMAND ${PROJECT_SOURCE_DIR}/tests/lab/lab.sh run e2e_${group}
                         --responder $<TARGET_FILE:lab_echo_responder>
                         -- ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:sondrix2> ${group})
        set_tests_properties(e2e_${group} PROPERTIES
            LABELS e2e
            SKIP_RETURN_CODE 77
            RUN_SERIAL TRUE
            TIMEOUT 300
            ENVIRONMENT "${e2e_helpers}")
    endforeach()
endif()
