// The e-mail address parser and writer (_vmEmailAddress, _vmEmailToDomain) are kept in the
// MIME layer, whose header fields read and write address fields with them; see
// mime/EmailAddress.h.
#pragma once

#include "mime/EmailAddress.h"
