# Build settings: OAuth client registrations, the update server and the
# protection entropy. They are cache variables so a packager sets them on the
# command line; the defaults are placeholders, never a real registration.
set(VELMOLARK_GOOGLE_CLIENT_ID "velmolark-desktop.apps.googleusercontent.com"
    CACHE STRING "Google OAuth client id of the installed application")
set(VELMOLARK_GOOGLE_CLIENT_SECRET "velmolark-placeholder-secret"
    CACHE STRING "Google OAuth client secret of the installed application")
set(VELMOLARK_MS_CLIENT_ID "00000000-0000-0000-0000-000000000000"
    CACHE STRING "Microsoft identity platform application (client) id")
set(VELMOLARK_DROPBOX_APP_KEY "velmolark-dropbox-app-key"
    CACHE STRING "Dropbox app key")
set(VELMOLARK_UPDATE_URL_DEFAULT "https://updates.velmolark.example/version.json"
    CACHE STRING "Address of the update server's version document")
