// Shared by the mail manager tests: a mail manager released at scope end, with its log, its
// failure reason and a loopback target.
#pragma once

#include <string>

#include "foundation/XString.h"
#include "mail/ClsMailMan.h"

namespace mmtest {

// A mail manager released at scope end.
struct Mm {
    velmora::ClsMailMan *mm = velmora::ClsMailMan::createNewCls();
    ~Mm() { mm->decRefCount(); }
    velmora::ClsMailMan *operator->() { return mm; }
    velmora::ClsMailMan &operator*() { return *mm; }
    std::string err()
    {
        velmora::XString s;
        mm->get_LastErrorText(s);
        return s.getUtf8();
    }
    std::string reason()
    {
        velmora::XString s;
        mm->get_SmtpFailReason(s);
        return s.getUtf8();
    }
    void target(const char *host, int port)
    {
        velmora::XString h(host), helo("testhost");
        mm->put_SmtpHost(h);
        mm->put_SmtpPort(port);
        mm->put_HeloHostname(helo);
        mm->put_ReadTimeout(5);
        mm->put_StartTLSifPossible(false);
    }
};

} // namespace mmtest
