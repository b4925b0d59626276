add_unit_test(NAME tst_activitylog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_activitylog.cpp LIBS ui)
