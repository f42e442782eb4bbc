# The Debian package: `cmake --workflow --preset package` builds the release and runs CPack,
# which leaves build/package/zelmor_<version>_<arch>.deb. The package's dependencies are
# worked out from the programs by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmor)
set(CPACK_PACKAGE_VENDOR "Zelmor")
set(CPACK_PACKAGE_CONTACT "Zelmor developers <zelmor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gather photos from folder trees into one folder with serial names")
set(CPACK_PACKAGE_DESCRIPTION [[Zelmor gathers files of chosen extensions (photos by default) out of a list of
source folder trees into one destination folder, by move, copy or copy-then-delete,
optionally in numbered sub-folders and with serial names carried on from run to run.
It never replaces an existing file, and every run can be undone from its journal.
The package holds the window, zelmor, the headless runner, zelmor-run, and the
capture-date reader they start, zelmor-dates, which reads photo metadata in a process of
its own.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Japanese; a face that has their characters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
