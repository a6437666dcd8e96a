// The PKCS#12 bag attributes record (SafeBagAttributes) is kept with the key holder, which
// carries one; see pubkey/SafeBagAttributes.h.
#pragma once

#include "pubkey/SafeBagAttributes.h"
