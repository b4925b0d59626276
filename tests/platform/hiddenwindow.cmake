add_unit_test(NAME tst_hiddenwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hiddenwindow.cpp LIBS platform
              LABELS threads)
