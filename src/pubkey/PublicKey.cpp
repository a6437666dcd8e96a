// _vmPublicKey: PEM armour of key DER.
#include "pubkey/PublicKey.h"

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

bool _vmPublicKey::derToPem(const char *label, DataBuffer &der, StringBuffer &out, LogBase &log)
{
    (void)log;
    if (!label) label = "";
    if (out.getSize() && !out.endsWith("\r\n")) out.append("\r\n");
    out.append3("-----BEGIN ", label, "-----\r\n");
    ContentCoding cc;
    cc.setLineLength(64);
    cc.encodeBase64(der.getData2(), der.getSize(), out);
    // The encoder ends a text that fills its last line with one CR LF more.
    while (out.endsWith("\r\n\r\n")) out.shorten(2);
    if (!out.endsWith("\r\n")) out.append("\r\n");
    out.append3("-----END ", label, "-----\r\n");
    return true;
}

} // namespace velmora
