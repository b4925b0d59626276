add_unit_test(NAME tst_windowcommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowcommand.cpp LIBS ui console)
