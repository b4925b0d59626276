add_unit_test(NAME tst_application SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_application.cpp LIBS ui)
