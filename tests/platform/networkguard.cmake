add_unit_test(NAME tst_networkguard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_networkguard.cpp LIBS platform)
