add_unit_test(NAME tst_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_thread.cpp LIBS platform LABELS threads leaks)
