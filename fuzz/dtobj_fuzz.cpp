// libFuzzer target of the date/time objects' text setters: DeSerialize, SetFromTimestamp and
// SetFromRfc822 on any text, then every text form of the result.
#include <stddef.h>
#include <stdint.h>

#include "api/ClsDateTime.h"
#include "api/ClsDtObj.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StringBuffer sb;
    sb.appendN((const char *)data, (unsigned)size);
    ClsDateTime *dt = ClsDateTime::createNewCls();
    ClsDtObj *d = ClsDtObj::createNewCls();
    if (dt && d) {
        XString out;
        d->DeSerialize(sb.getString());
        d->Serialize(out);
        dt->DeSerialize(sb.getString());
        dt->Serialize(out);
        dt->SetFromTimestamp(sb.getString());
        dt->GetAsIso8601("YYYY-MM-DDThh:mm:ssTZD", false, out);
        dt->GetAsRfc822(false, out);
        dt->SetFromRfc822(sb.getString());
        dt->GetAsTimestamp(true, out);
        dt->GetAsDosDate(true);
    }
    if (d)
        d->deleteSelf();
    if (dt)
        dt->deleteSelf();
    return 0;
}
