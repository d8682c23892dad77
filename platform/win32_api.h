// The Windows seam: the one header through which product code reaches the Windows API.
//
// On Windows it is the system headers themselves. On Linux it is our stand-in, a shared library
// that provides the same functions with the behaviour the product relies on, plus test controls.
#pragma once

#ifdef _WIN32
// The chain parameters with their later fields, the URL retrieval time-out among them.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <winsock.h>
// The security package interface (SSPI) of the user-mode callers, and the Schannel provider's
// credentials and attributes; windows.h brings the certificate functions (wincrypt.h). The newer
// credentials (SCH_CREDENTIALS, with their TLS parameters) are declared only on request, and name
// the counted strings of subauth.h.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <security.h>
#include <schannel.h>
#else
#include "standin/win32_standin.h"
#endif
