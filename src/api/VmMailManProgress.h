#pragma once

#include "VmBaseProgress.h"

/// Progress callbacks of the mail manager.
///
/// @code
/// class MyMailProgress : public VmMailManProgress {
/// public:
///     void EmailReceived(const char *subject, const char *fromAddr, const char *, const char *,
///                        const char *, const char *uidl, int size) override
///     {
///         printf("%s from %s (%s, %d bytes)\n", subject, fromAddr, uidl, size);
///     }
/// };
/// MyMailProgress progress;
/// VmMailMan mm;
/// mm.put_EventCallbackObject(&progress);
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
