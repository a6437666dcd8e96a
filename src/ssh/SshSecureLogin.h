// The login and password of the Authenticate...Sec... methods of the SSH and SFTP objects:
// taken out of their secure-string objects into secure texts (wiped when freed), handed to
// the login, and wiped again at once afterwards.
#pragma once

#include "api/ClsSecureString.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

// login(l, p) runs only when both texts could be taken out; extracted tells whether they
// could. The result is login's, or false.
template <class Login>
bool withSecureLogin(ClsSecureString &login, ClsSecureString &password, bool &extracted, LogBase &log, Login run)
{
    XString l, p;
    l.setSecureX(true);
    p.setSecureX(true);
    extracted = login.getSecStringX(l, log) && password.getSecStringX(p, log);
    const bool ok = extracted && run(l, p);
    l.secureClear();
    p.secureClear();
    return ok;
}

} // namespace velmora
