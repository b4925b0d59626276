add_unit_test(NAME tst_consolesweep SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consolesweep.cpp LIBS console ui LABELS threads)
