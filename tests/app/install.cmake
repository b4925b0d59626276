# The program installs with its desktop entry and icon.
if(TARGET sondrix2)
    add_test(NAME install_layout
             COMMAND sh -c "d=$(mktemp -d) && trap 'rm -rf \"$d\"' EXIT && \
cmake --install '${PROJECT_BINARY_DIR}' --prefix \"$d\" --component Unspecified >/dev/null && \
test -x \"$d/bin/sondrix2\" && \
grep -qx 'Exec=sondrix2' \"$d/share/applications/sondrix2.desktop\" && \
grep -qx 'Icon=sondrix2' \"$d/share/applications/sondrix2.desktop\" && \
test -s \"$d/share/icons/hicolor/scalable/apps/sondrix2.svg\"")
endif()
