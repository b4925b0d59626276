add_fuzz_target(NAME fuzz_vendorregistry SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vendorregistry.cpp LIBS hosts)
