#pragma once

// The Google account commands of the headless front end. Both use the data
// directory of a headless run (VELMOLARK_DATA_DIR or the per-user folder) and
// never print a token.

// Signs in (the authorization address is always printed, since a server may
// have no browser) and prints the profile. 0 on success.
int orden_login();

// Prints whether a credential is stored and, when one is, the profile and
// quota. Never opens a browser. 0 when a credential is stored, 1 otherwise.
int orden_status();
