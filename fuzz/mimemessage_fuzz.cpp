// libFuzzer target of the MIME entity reader and writer: the input is read as complete MIME
// text (as text and as bytes); the tree is written back and read again. The sanitizers are
// the oracle: no fault, leak or runaway recursion on any input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "mime/MimeMessage2.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    LogNull log;
    for (int asText = 0; asText < 2; ++asText) {
        MimeMessage2 m;
        bool ok;
        if (asText) {
            StringBuffer sb;
            sb.appendN((const char *)data, (unsigned)size);
            ok = m.loadMimeComplete(sb, log, (size & 1) != 0);
        } else {
            DataBuffer db;
            db.append(data, (unsigned)size);
            ok = m.loadMimeCompleteDb(db, log);
        }
        if (!ok)
            continue;
        DataBuffer out;
        m.getMimeTextDb(out, false, log);
        MimeMessage2 again;
        again.loadMimeCompleteDb(out, log);
        StringBuffer t;
        again.getMimeTextSb(t, false, log);
    }
    return 0;
}
