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

# The Debian package built, installed with apt, validated, started and purged.
# Root only (skipped, 77, elsewhere). It installs into /usr/bin, so it runs alone.
# (e2e_tones comes from the end-to-end fragment, under the same condition.)
if(TARGET sondrix2 AND TARGET lab_echo_responder)
    add_test(NAME package_install
             COMMAND ${PROJECT_SOURCE_DIR}/tests/app/package.sh ${PROJECT_BINARY_DIR}/package-build
                     $<TARGET_FILE:lab_echo_responder> $<TARGET_FILE:e2e_tones>)
    set_tests_properties(package_install PROPERTIES
        LABELS package
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE
        TIMEOUT 1500)
endif()
