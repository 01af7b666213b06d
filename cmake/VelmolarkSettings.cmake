# Build settings: OAuth client registrations, the update server and the
# protection entropy. They are cache variables so a packager sets them on the
# command line; the defaults are placeholders, never a real registration.
set(VELMOLARK_GOOGLE_CLIENT_ID "velmolark-desktop.apps.googleusercontent.com"
    CACHE STRING "Google OAuth client id of the installed application")
set(VELMOLARK_GOOGLE_CLIENT_SECRET "velmolark-placeholder-secret"
    CACHE STRING "Google OAuth client secret of the installed application")
set(VELMOLARK_GOOGLE_PROJECT_ID "velmolark-enterprise"
    CACHE STRING "Google Cloud project id of the OAuth client registration")
# The placeholder client id above is no registration Google knows: a build
# that keeps it asks every user for their own client before a sign-in
# against Google (velmolark-cli login --credentials FILE).
if(VELMOLARK_GOOGLE_CLIENT_ID STREQUAL "velmolark-desktop.apps.googleusercontent.com")
    set(VELMOLARK_GOOGLE_CLIENT_PROVISIONAL 1)
else()
    set(VELMOLARK_GOOGLE_CLIENT_PROVISIONAL 0)
endif()
set(VELMOLARK_MS_CLIENT_ID "00000000-0000-0000-0000-000000000000"
    CACHE STRING "Microsoft identity platform application (client) id")
set(VELMOLARK_DROPBOX_APP_KEY "velmolark-dropbox-app-key"
    CACHE STRING "Dropbox app key")
# The update server: its root (the version document is "/api/version.json"
# below it) or the document's full address. Empty: the program never checks
# for updates, and the manual check says so. The environment variable
# VELMOLARK_UPDATE_URL overrides it at run time.
set(VELMOLARK_UPDATE_URL_DEFAULT ""
    CACHE STRING "Update server root or version document address (empty: no update checks)")
set(VELMOLARK_UPDATE_HOME_URL ""
    CACHE STRING "Update site home page, opened when the version document names no download (empty: the update server's origin)")
# Associated data of every protected blob. Exactly 41 ASCII bytes, fixed for the
# life of an installation: changing it makes every protected file unreadable.
set(VELMOLARK_ENTROPIA_APLICACION "VelmoLark-Enterprise:proteccion-local:v1:"
    CACHE STRING "Application entropy of the protected storage (41 ASCII bytes)")
string(LENGTH "${VELMOLARK_ENTROPIA_APLICACION}" _velmolark_longitud_entropia)
if(NOT _velmolark_longitud_entropia EQUAL 41)
    message(FATAL_ERROR "VELMOLARK_ENTROPIA_APLICACION must be exactly 41 bytes long")
endif()
if(VELMOLARK_ENTROPIA_APLICACION MATCHES "[\"\\\\]")
    message(FATAL_ERROR "VELMOLARK_ENTROPIA_APLICACION may hold neither quotes nor backslashes")
endif()
