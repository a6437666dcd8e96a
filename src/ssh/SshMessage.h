// The SSH wire encodings and key blobs (SshMessage) are kept with the key holder, whose SSH
// key forms are built on them; see pubkey/SshMessage.h.
#pragma once

#include "pubkey/SshMessage.h"
