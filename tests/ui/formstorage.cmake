add_unit_test(NAME tst_formstorage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_formstorage.cpp LIBS ui LABELS leaks undefined)
