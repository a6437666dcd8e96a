#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsEmailBundle;
} // namespace velmora

class VmEmail;
class VmString;
class VmTask;
class VmStringArray;

/**
 * VmEmailBundle: the public handle of the ordered e-mail collection.
 *
 * E-mails returned (GetEmail, FindByHeader) are new handles on the bundle's own e-mail
 * objects: a change through them is seen by the bundle. AddEmail stores a snapshot of the
 * e-mail's MIME text. The XML form ("email_bundle") lists the e-mails in bundle order.
 * Text arguments follow the Utf8 flag; LastMethodSuccess is the result of status methods,
 * true exactly when a handle is returned, true after the sorts.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/email/VmEmail.h>
 * #include <velmora/email/VmEmailBundle.h>
 * #include <velmora/mail/VmMailMan.h>
 *
 * VmMailMan mailman;                      // a POP3 mailbox over TLS
 * mailman.put_MailHost("pop.example.com");
 * mailman.put_MailPort(995);
 * mailman.put_PopSsl(true);
 * mailman.put_PopUsername("alice");
 * mailman.put_PopPassword("secret");
 * VmEmailBundle *bundle = mailman.CopyMail();   // the caller deletes it
 * if (!bundle)
 *     std::printf("%s\n", mailman.lastErrorText());
 * if (bundle) {
 *     bundle->SortByDate(false);          // newest first
 *     for (int i = 0; i < bundle->get_MessageCount(); ++i) {
 *         VmEmail *email = bundle->GetEmail(i);
 *         std::printf("%s\n", email->subject());
 *         delete email;
 *     }
 *     delete bundle;
 * }
 * @endcode
 */
class VmEmailBundle : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmEmailBundle();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmEmailBundle() override;
    ///@{
    /// A handle without implementation object: every call on it fails or does nothing.
    VmEmailBundle(const VmEmailBundle &other);
    VmEmailBundle &operator=(const VmEmailBundle &other);
    ///@}

    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmEmailBundle *createNew();
    /// Installs impl (a velmora::ClsEmailBundle, whose reference the handle takes over).
    void inject(void *impl);

    /// The number of e-mails.
    int get_MessageCount();
    /// Appends a snapshot of the e-mail (its MIME text as it is now).
    bool AddEmail(VmEmail &email);
    /// A new handle of the e-mail at index (0-based; the caller deletes it), or null out of range.
    VmEmail *GetEmail(int index);
    /// Removes the e-mail at index; false out of range.
    bool RemoveEmailByIndex(int index);
    /// Removes the first e-mail with the same "X-UIDL" header, else the first with the same
    /// "Message-ID"; false when none matches.
    bool RemoveEmail(VmEmail &email);
    /// The first e-mail whose header field has exactly this value (case-sensitive), or null.
    VmEmail *FindByHeader(const char *headerFieldName, const char *headerFieldValue);
    /// The non-empty "X-UIDL" header values in bundle order (a new array the caller deletes).
    VmStringArray *GetUidls();
    ///@{
    /// Subjects, senders and first "To" recipients compare byte by byte (case-sensitive); dates by
    /// their UTC time.
    void SortBySubject(bool ascending);
    void SortByDate(bool ascending);
    void SortBySender(bool ascending);
    void SortByRecipient(bool ascending);
    ///@}
    ///@{
    /// The bundle as XML ("email_bundle" holding each e-mail's MIME), as text or written to a file.
    bool GetXml(VmString &outXml);
    const char *getXml();
    const char *xml();
    bool SaveXml(const char *filename);
    ///@}
    ///@{
    /// LoadXml reads a file; LoadXmlString takes the XML text itself.
    bool LoadXml(const char *filename);
    bool LoadXmlString(const char *xmlStr);
    ///@}
    /// Adopts the bundle a finished task returned (the previous one is released); false when
    /// the task holds no bundle.
    bool LoadTaskResult(VmTask &task);
    /// Releases what the implementation object holds ahead of its destruction.
    void dispose();
};
