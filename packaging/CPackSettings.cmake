# The Debian package of the install rules: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME brevato-registration)
set(CPACK_PACKAGE_VENDOR Brevato)
set(CPACK_PACKAGE_CONTACT ${BREVATO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BREVATO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BREVATO_HOMEPAGE})
# CPack indents the lines after the synopsis and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "order form for licences of Brevato V3
The Brevato V3 Registration Form orders licences of Brevato V3 from the
seller's agent. The customer types their details, chooses the number of
users and copies, sees the price, discount and total follow every change,
and chooses how to pay. The order is printed as a one-page form (any printer,
a fax driver or a PDF file) or enciphered and e-mailed through the seller's
mail relay.

Also holds brevato-order-decode, with which the seller reads the e-mailed
orders back from messages, mbox files and Maildirs.")
# The libraries the programs link, found by dpkg-shlibdeps; the fonts the form's
# faces are taken by are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation)
# "Use my e-mail program" opens the customer's mail program through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)

include(CPack)
