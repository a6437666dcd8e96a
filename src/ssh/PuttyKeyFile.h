// PuTTY's private key files (PuttyKeyFile) are kept with the key holder, one of whose key
// forms they are; see pubkey/PuttyKeyFile.h.
#pragma once

#include "pubkey/PuttyKeyFile.h"
