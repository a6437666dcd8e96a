#pragma once

#include "VmBaseProgress.h"

/**
 * Progress callbacks of the tar reader.
 */
class VmTarProgress : public VmBaseProgress {
public:
    /// The next entry of the archive: p the entry's path, n its size in bytes, d true for a
    /// directory. Answer true to skip the entry. The bool* form asks the bool-returning form.
    ///@{
    virtual void NextTarFile(const char *p, long long n, bool d, bool *skip) { bool s = NextTarFile(p, n, d); if (skip) *skip = s; }
    virtual bool NextTarFile(const char *, long long, bool) { return false; }
    ///@}
};
