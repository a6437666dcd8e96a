// The property the zip fuzz target checks, shared with the test that replays its seeds: an
// archive from memory opens or fails cleanly, and every entry reads (with a password set, so
// the decryption paths run) or fails cleanly, never producing more than its declared size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"

namespace vmfuzz {

inline bool checkZipOpenInflate(const uint8_t *data, size_t size)
{
    velmora::ClsZip *zip = velmora::ClsZip::createNewCls();
    if (!zip)
        return true;
    velmora::DataBuffer in;
    in.append(data, (unsigned)size);
    velmora::XString pwd;
    pwd.setFromUtf8("secret");
    zip->SetPassword(pwd);
    bool ok = true;
    if (zip->OpenFromMemory(in, nullptr)) {
        int n = zip->get_NumEntries();
        for (int i = 0; i < n && i < 2000; ++i) {
            velmora::ClsZipEntry *e = zip->GetEntryByIndex(i);
            if (!e)
                continue;
            velmora::DataBuffer out;
            if (e->Inflate(out, nullptr) && (long long)out.getSize() != e->get_UncompressedLength64())
                ok = false;
            velmora::XString name;
            e->get_FileName(name);
            e->deleteSelf();
        }
    }
    zip->deleteSelf();
    return ok;
}

} // namespace vmfuzz
