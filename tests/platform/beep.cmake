add_unit_test(NAME tst_beep SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_beep.cpp LIBS platform LABELS threads)
