// libFuzzer target of the e-mail bundle loader: any text is read as bundle XML, with and
// without a filter expression; whatever loads is written as XML again, which must load back
// into no more e-mails than were written (an e-mail whose XML form cannot be made, such as
// one with a header name that is no XML name, is left out and its index logged), and sorted
// and searched.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 30000)
        return 0;
    StringBuffer xml;
    xml.appendN((const char *)data + 1, (unsigned)size - 1);
    LogNull log;
    ClsEmailBundle *b = ClsEmailBundle::createNewCls();
    if (!b)
        return 0;
    const char *filter = (data[0] & 1) ? "subject contains \"a\" or not (from = \"\")" : nullptr;
    b->loadXmlEmail(xml, filter, (data[0] & 2) != 0, log);
    int n = b->get_MessageCount();
    if (n > 0) {
        XString out;
        b->GetXml(out);
        ClsEmailBundle *again = ClsEmailBundle::createNewCls();
        if (again) {
            if (!again->loadXmlEmail(out.getUtf8Sb(), nullptr, false, log) || again->get_MessageCount() > n)
                abort();
            again->deleteSelf();
        }
        b->SortByDate((data[0] & 4) != 0);
        b->SortBySubject(true);
        ClsStringArray *u = b->GetUidls();
        if (u)
            u->deleteSelf();
        XString name, value;
        name.appendUtf8("Subject");
        value.appendUtf8("x");
        ClsEmail *e = b->FindByHeader(name, value);
        if (e)
            e->deleteSelf();
    }
    b->deleteSelf();
    return 0;
}
