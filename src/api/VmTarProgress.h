// Progress callbacks of the tar reader.
#pragma once

#include "VmBaseProgress.h"

class VmTarProgress : public VmBaseProgress {
public:
    // Answer true to skip the entry.
    // p the entry's path, n its size in bytes, d true for a directory.
    virtual void NextTarFile(const char *p, long long n, bool d, bool *skip) { bool s = NextTarFile(p, n, d); if (skip) *skip = s; }
    virtual bool NextTarFile(const char *, long long, bool) { return false; }
};
