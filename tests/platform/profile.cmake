add_unit_test(NAME tst_profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profile.cpp LIBS platform LABELS leaks undefined)
