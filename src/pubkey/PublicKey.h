// _vmPublicKey: the key holder of one RSA, DSA, EC or Ed25519 key. For now it offers the PEM
// armour that every key writer turns its DER into.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;

class _vmPublicKey {
public:
    // Appends "-----BEGIN <label>-----", the base64 of the DER in lines of 64 characters
    // and "-----END <label>-----", each line ended by CR LF; text already in out is first
    // ended by CR LF. Always true; no log context.
    static bool derToPem(const char *label, DataBuffer &der, StringBuffer &out, LogBase &log);
};

} // namespace velmora
