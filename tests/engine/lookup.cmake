add_unit_test(NAME tst_pinglookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pinglookup.cpp LIBS engine
              LABELS threads leaks)
