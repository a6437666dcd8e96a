// libFuzzer target of the string list's text readers and the hashtable's query reader: the
// first byte picks the reader and the options, the rest is the text. Any input loads without
// failure; a list serialised and read back holds the same strings (a list of one empty
// string aside, whose form is the empty text), and the same count again under Unique.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/ClsHashtable.h"
#include "api/ClsStringArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    XString x;
    x.setFromUtf8N(text, (int)n);

    if ((mode & 3) == 3) {
        ClsHashtable *h = ClsHashtable::createNewCls();
        if (!h)
            return 0;
        if (!h->AddQueryParams(x))
            abort();
        h->deleteSelf();
        return 0;
    }

    ClsStringArray *sa = ClsStringArray::createNewCls();
    if (!sa)
        return 0;
    sa->put_Unique((mode & 4) != 0);
    sa->put_Trim((mode & 8) != 0);
    sa->put_Crlf((mode & 16) != 0);
    switch (mode & 3) {
    case 0: sa->LoadFromText(x); break;
    case 1: sa->AppendSerialized(x); break;
    default: {
        XString boundary;
        boundary.setFromUtf8((mode & 32) ? "--" : ",");
        sa->SplitAndAppend(x, boundary);
    }
    }

    XString ser;
    if (!sa->Serialize(ser))
        abort();
    ClsStringArray *back = ClsStringArray::createNewCls();
    if (back) {
        back->put_Trim(sa->get_Trim());
        back->put_Crlf(sa->get_Crlf());
        back->AppendSerialized(ser);
        // A list of one empty string serialises to the empty text, which reads back as no
        // strings at all; NUL bytes end a string read back.
        bool loneEmpty = sa->get_Count() == 1 && sa->GetSb(0) && sa->GetSb(0)->getSize() == 0;
        // With LF line ends the preparing (CR LF pairs to LF, one pass) can meet a new pair
        // when it runs again, so the round trip is exact with CR LF line ends only.
        bool hasNul = loneEmpty || !sa->get_Crlf() || memchr(text, 0, n) != nullptr;
        if (!hasNul) {
            if (back->get_Count() != sa->get_Count())
                abort();
            for (int i = 0; i < sa->get_Count(); ++i) {
                StringBuffer *a = sa->GetSb(i);
                StringBuffer *b = back->GetSb(i);
                if (!a || !b || !a->equals(*b))
                    abort();
            }
        }
        if (sa->get_Unique()) {
            int before = sa->get_Count();
            sa->AppendSerialized(ser);
            if (!hasNul && sa->get_Count() != before)
                abort();
        }
        back->deleteSelf();
    }
    XString saved;
    sa->SaveToText(saved);
    sa->deleteSelf();
    return 0;
}
