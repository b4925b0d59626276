add_unit_test(NAME tst_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_widgets.cpp LIBS ui LABELS leaks undefined)
add_unit_test(NAME tst_localnetwork SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localnetwork.cpp LIBS ui)
add_unit_test(NAME tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp LIBS ui LABELS leaks undefined)
add_unit_test(NAME tst_windowipv6lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowipv6lab.cpp LIBS ui LAB6)
