// Progress callbacks of the mail manager.
#pragma once

#include "VmBaseProgress.h"

class VmMailManProgress : public VmBaseProgress {
public:
    virtual void EmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath,
                               const char *date, const char *uidl, int sizeInBytes)
    {
        (void)subject, (void)fromAddr, (void)fromName, (void)returnPath, (void)date, (void)uidl, (void)sizeInBytes;
    }
};
