# What a distribution checks before it takes a release: the options listed
# alike by --help, the manual page and the completions, one version and release
# date everywhere, and a window start that says what to do without a display.
if(TARGET sondrix2)
    add_test(NAME completion
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/completion.sh $<TARGET_FILE:sondrix2>
                     ${PROJECT_BINARY_DIR}/packaging/sondrix2.1 ${PROJECT_SOURCE_DIR}/packaging/completion)
    add_test(NAME version
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/version.sh $<TARGET_FILE:sondrix2> ${PROJECT_BINARY_DIR}
                     ${PROJECT_SOURCE_DIR})
    add_test(NAME window_start COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_start.sh $<TARGET_FILE:sondrix2>)
    set_tests_properties(completion version window_start PROPERTIES LABELS release TIMEOUT 120)
endif()

# Two package builds of the commit, byte for byte the same. Each build is a
# full release build of the program, so the test takes minutes.
if(TARGET sondrix2)
    add_test(NAME package_reproducible COMMAND ${CMAKE_CURRENT_LIST_DIR}/reproducible.sh ${PROJECT_SOURCE_DIR})
    set_tests_properties(package_reproducible PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 3600)
endif()
