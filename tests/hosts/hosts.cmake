add_unit_test(NAME tst_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hosts.cpp LIBS hosts LABELS threads undefined)
