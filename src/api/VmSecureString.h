// VmSecureString: the public handle of the secure string object (velmora::ClsSecureString), a
// char handle of the VmMultiByteBase pattern (text by the Utf8 flag). Other handles take it
// where they take a password and read the text only for the moment they need it.
//
// Text handed in (Append) is copied into a temporary that the object wipes; the caller's own
// buffer stays the caller's to clear. Texts handed out (Access, access) go into secure
// VmStrings whose memory is wiped when they are cleared or freed; a result string of the
// lower-case forms keeps the text until the ring reuses it or the handle is destroyed, so
// prefer Access into a VmString of one's own and clear it after use.
//
// A call on a handle without a valid object does nothing and answers false or null. The bool
// methods set LastMethodSuccess to their result.
#pragma once

#include "VmMultiByteBase.h"

class VmStringBuilder;

class VmSecureString : public VmMultiByteBase {
public:
    VmSecureString();
    VmSecureString(const VmSecureString &);
    VmSecureString &operator=(const VmSecureString &) { return *this; }
    ~VmSecureString() override;
    static VmSecureString *createNew();

    // True refuses every later Append (false by default).
    bool get_ReadOnly();
    void put_ReadOnly(bool b);
    // Empty by default. A hash name ("sha256", ...; a name that names no algorithm means SHA-1)
    // makes the object keep the digest of its UTF-8 text, for HashVal and VerifyHash; VerifyHash
    // fails while it is empty.
    void get_MaintainHash(VmString &out);
    const char *maintainHash();
    void put_MaintainHash(const char *name);

    bool Append(const char *str);
    bool AppendSb(VmStringBuilder &sb);
    bool AppendSecure(VmSecureString &other);
    bool Access(VmString &out);
    const char *access();
    bool SecStrEquals(VmSecureString &other);
    bool VerifyHash(const char *hashVal, const char *encoding);
    // The maintained digest in the named encoding ("hex", "base64", ...); empty text when no hash
    // is maintained.
    bool HashVal(const char *encoding, VmString &out);
    const char *hashVal(const char *encoding);
    bool LoadFile(const char *path, const char *charset);
};
