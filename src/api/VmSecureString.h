#pragma once

#include "VmMultiByteBase.h"

class VmStringBuilder;

/**
 * VmSecureString: the public handle of the secure string object, a
 * char handle of the VmMultiByteBase pattern (text by the Utf8 flag). Other handles take it
 * where they take a password and read the text only for the moment they need it.
 *
 * Text handed in (Append) is copied into a temporary that the object wipes; the caller's own
 * buffer stays the caller's to clear. Texts handed out (Access, access) go into secure
 * VmStrings whose memory is wiped when they are cleared or freed; a result string of the
 * lower-case forms keeps the text until the ring reuses it or the handle is destroyed, so
 * prefer Access into a VmString of one's own and clear it after use.
 *
 * A call on a handle without a valid object does nothing and answers false or null. The bool
 * methods set LastMethodSuccess to their result.
 *
 * @code
 * #include <cstdio>
 * #include <cstring>
 * #include <velmora/api/VmSecureString.h>
 * #include <velmora/ssh/VmSsh.h>
 *
 * char passwordFromUser[64] = "secret";       // as the application read it
 * VmSecureString user, pw;
 * user.Append("alice");
 * pw.Append(passwordFromUser);
 * std::memset(passwordFromUser, 0, sizeof passwordFromUser);   // then wipe your own copy
 * VmSsh ssh;
 * if (ssh.Connect("127.0.0.1", 22) && ssh.AuthenticateSecPw(user, pw))
 *     std::printf("logged in\n");
 * @endcode
 */
class VmSecureString : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmSecureString();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmSecureString(const VmSecureString &);
    VmSecureString &operator=(const VmSecureString &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSecureString() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSecureString *createNew();

    ///@{
    /// True refuses every later Append (false by default).
    bool get_ReadOnly();
    void put_ReadOnly(bool b);
    ///@}
    ///@{
    /// Empty by default. A hash name ("sha256", ...; a name that names no algorithm means SHA-1)
    /// makes the object keep the digest of its UTF-8 text, for HashVal and VerifyHash; VerifyHash
    /// fails while it is empty.
    void get_MaintainHash(VmString &out);
    const char *maintainHash();
    void put_MaintainHash(const char *name);
    ///@}

    ///@{
    /// Appends text (read by the Utf8 flag), the builder's text, or another secure string's text; false while
    /// ReadOnly is set.
    bool Append(const char *str);
    bool AppendSb(VmStringBuilder &sb);
    bool AppendSecure(VmSecureString &other);
    ///@}
    ///@{
    /// The text, into a secure VmString (see the description at the top of this page).
    bool Access(VmString &out);
    const char *access();
    ///@}
    /// Whether both hold the same text.
    bool SecStrEquals(VmSecureString &other);
    /// Whether hashVal (in the encoding) is the maintained digest of the text; false while MaintainHash is empty.
    bool VerifyHash(const char *hashVal, const char *encoding);
    ///@{
    /// The maintained digest in the named encoding ("hex", "base64", ...); empty text when no hash
    /// is maintained.
    bool HashVal(const char *encoding, VmString &out);
    const char *hashVal(const char *encoding);
    ///@}
    /// Replaces the text with the file's content read in the charset.
    bool LoadFile(const char *path, const char *charset);
};
