# Debian packages through CPack: the viewer as "lumora", the decoding component as
# "lumora-gflax", so that the viewer installs and runs without libvips.
#
# Included before the folders are added: install rules that name no component belong to the
# viewer.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME lumora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "The Lumora developers")
set(CPACK_PACKAGE_CONTACT "The Lumora developers <lumora@invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lumora gflax)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The runtime libraries (Qt 6, libvips) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(lumora_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_COMPONENT_LUMORA_DISPLAY_NAME "Lumora")
set(CPACK_DEBIAN_LUMORA_PACKAGE_NAME lumora)
set(CPACK_DEBIAN_LUMORA_PACKAGE_RECOMMENDS lumora-gflax)
# The first line of a description is the package's summary.
set(CPACK_DEBIAN_LUMORA_DESCRIPTION "fast minimal picture slide-show viewer
Lumora shows the pictures of one folder one at a time in a borderless window, fitted
and centred on black with the file name as a caption, driven by keys and mouse
buttons or by a timer. Without the decoding component it reads JPEG, GIF and BMP
files through Qt.")

set(CPACK_COMPONENT_GFLAX_DISPLAY_NAME "Lumora decoding component")
set(CPACK_DEBIAN_GFLAX_PACKAGE_NAME lumora-gflax)
# The helper's seccomp filter: libseccomp2 comes from dpkg-shlibdeps as well, and is named so
# that the package never goes without it.
set(CPACK_DEBIAN_GFLAX_PACKAGE_DEPENDS "lumora (= ${lumora_deb_version}), libseccomp2")
set(CPACK_DEBIAN_GFLAX_DESCRIPTION "decoding component for the Lumora picture viewer
With this component Lumora lists every file of a folder and decodes all but GIF
pictures (JPEG itself; PNG, WebP, TIFF, HEIC, AVIF, SVG and more through libvips in
a sandboxed helper process), turned upright by their EXIF orientation.")

include(CPack)
