#pragma once

#include "VmBaseProgress.h"

/// Progress callbacks of the mail manager.
///
/// @code
/// #include <cstdio>
/// #include <velmora/api/VmMailManProgress.h>
/// #include <velmora/email/VmEmailBundle.h>
/// #include <velmora/mail/VmMailMan.h>
///
/// class MyMailProgress : public VmMailManProgress {
/// public:
///     void EmailReceived(const char *subject, const char *fromAddr, const char *, const char *,
///                        const char *, const char *uidl, int size) override
///     {
///         std::printf("%s from %s (%s, %d bytes)\n", subject, fromAddr, uidl, size);
///     }
/// };
///
/// int main()
/// {
///     MyMailProgress progress;                  // not owned by the handle
///     VmMailMan mm;
///     mm.put_EventCallbackObject(&progress);
///     mm.put_MailHost("pop.example.com");
///     mm.put_MailPort(995);
///     mm.put_PopSsl(true);
///     mm.put_PopUsername("alice");
///     mm.put_PopPassword("secret");
///     VmEmailBundle *bundle = mm.CopyMail();    // one EmailReceived per e-mail downloaded
///     if (!bundle)
///         std::printf("%s\n", mm.lastErrorText());
///     delete bundle;
/// }
/// @endcode
///
/// An application derives from it and overrides the events it wants (the percent-done, abort
/// check and information events of VmBaseProgress included); the defaults do nothing.
class VmMailManProgress : public VmBaseProgress {
public:
    /// Fires once for every e-mail a POP3 download receives (on the thread of the download: a
    /// worker thread for an Async call), with its subject, sender address and name, Return-Path,
    /// Date field, UIDL and size in bytes; texts in UTF-8.
    virtual void EmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath,
                               const char *date, const char *uidl, int sizeInBytes)
    {
        (void)subject, (void)fromAddr, (void)fromName, (void)returnPath, (void)date, (void)uidl, (void)sizeInBytes;
    }
};
