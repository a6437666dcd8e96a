// The check of the request object's fuzz target, shared with its seed replay in the test
// program: FromXml of the input either fails (and leaves the request as it was) or reads a
// request whose XML form reads back into the same XML form, and the request renders as text
// or fails cleanly. Returns false only when the object breaks that contract.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/XString.h"
#include "http/ClsHttpRequest.h"

namespace vmfuzz {

inline bool checkRequestObjXml(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 20000)
        return true;
    std::string in((const char *)data, size);
    for (char &c : in)
        if (c == 0)
            c = ' ';
    ClsHttpRequest *r = ClsHttpRequest::createNewCls();
    ClsHttpRequest *back = ClsHttpRequest::createNewCls();
    bool sound = true;
    if (r && back) {
        XString before, text, xml1, xml2, rendered;
        r->ToXml(before);
        text.setFromUtf8(in.c_str());
        if (!r->FromXml(text)) {
            XString after;
            r->ToXml(after);
            sound = before.equalsX(after);
        } else if (r->ToXml(xml1)) {
            sound = back->FromXml(xml1) && back->ToXml(xml2) && xml1.equalsX(xml2);
        }
        r->GenerateRequestText(rendered);
    }
    if (r)
        r->deleteSelf();
    if (back)
        back->deleteSelf();
    return sound;
}

} // namespace vmfuzz
